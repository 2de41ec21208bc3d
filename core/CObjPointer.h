#pragma once
// Intrusive reference counting for the objects of the model. Backups and
// items derive from CRefCounter and are only ever held through CObjPointer:
// the last pointer to let go destroys the object. The count is a plain int;
// everything runs on the main thread. The counter has no virtual destructor
// (an item tree holds one counter per item, and a table pointer of its own
// would cost each item 8 bytes): a class deleted through a base pointer
// gives that base its own virtual destructor.
#include <cstdio>
#include <cstdlib>

class CRefCounter {
public:
    CRefCounter() = default;
    CRefCounter(const CRefCounter&) = delete;
    CRefCounter& operator=(const CRefCounter&) = delete;

    int refCount() const { return m_iRefCount; }

protected:
    ~CRefCounter() = default;

private:
    template <class T>
    friend class CObjPointer;
    int m_iRefCount = 0;
};

[[noreturn]] inline void vkNullObjectAbort(const char* file, int line) {
    std::fprintf(stderr, "assertion failed: \"m_pkObject\", file \"%s\", line %d\n", file, line);
    std::abort();
}

template <class T>
class CObjPointer {
public:
    CObjPointer() = default;
    CObjPointer(T* object) : m_pkObject(object) { retain(m_pkObject); }  // NOLINT: implicit by design
    CObjPointer(const CObjPointer& other) : m_pkObject(other.m_pkObject) { retain(m_pkObject); }
    template <class U>
    CObjPointer(const CObjPointer<U>& other) : m_pkObject(other.get()) {
        retain(m_pkObject);
    }
    CObjPointer(CObjPointer&& other) noexcept : m_pkObject(other.m_pkObject) { other.m_pkObject = nullptr; }
    ~CObjPointer() { reset(); }

    // Takes the new reference before dropping the old one, so that
    // assigning a pointer to itself never destroys the object.
    CObjPointer& operator=(const CObjPointer& other) { return assign(other.m_pkObject); }
    CObjPointer& operator=(T* object) { return assign(object); }
    CObjPointer& operator=(CObjPointer&& other) noexcept {
        if (this != &other) {
            T* old = m_pkObject;
            m_pkObject = other.m_pkObject;
            other.m_pkObject = nullptr;
            release(old);
        }
        return *this;
    }

    void reset() {
        T* old = m_pkObject;
        m_pkObject = nullptr;
        release(old);
    }

    T* get() const { return m_pkObject; }
    T* operator->() const { return &checked(); }
    T& operator*() const { return checked(); }
    bool isNull() const { return m_pkObject == nullptr; }
    explicit operator bool() const { return m_pkObject != nullptr; }

    // Identity, not value equality (the model's operator== compares names).
    friend bool operator==(const CObjPointer& a, const CObjPointer& b) { return a.m_pkObject == b.m_pkObject; }

private:
    static void retain(T* object) {
        if (object)
            ++static_cast<CRefCounter*>(object)->m_iRefCount;
    }
    static void release(T* object) {
        if (object && --static_cast<CRefCounter*>(object)->m_iRefCount == 0)
            delete object;
    }
    CObjPointer& assign(T* object) {
        retain(object);
        T* old = m_pkObject;
        m_pkObject = object;
        release(old);
        return *this;
    }
    T& checked() const {
        if (!m_pkObject)
            vkNullObjectAbort(__FILE__, __LINE__);
        return *m_pkObject;
    }

    T* m_pkObject = nullptr;
};
