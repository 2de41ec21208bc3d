/*
 * Turns XML property lists into QVariant trees and back. On the way in, readFile loads a bounded
 * number of bytes and fromXml runs a Reader over them, which parses leaf text into values and
 * collects open containers on its own stack. On the way out, toXml lets a Writer walk the tree
 * recursively, and writeFile puts the finished bytes in place through a temporary file. Both
 * directions apply the same nesting limit, and failures come back as false with a message that
 * says where the trouble is.
 */
#include "core/CPropertyList.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

#include "platform/CDurableFile.h"

namespace {

// Qt 6.5 accepts QTimeZone::UTC here; older versions take the Qt::UTC time spec for the same
// result.
QDateTime makeUtc(QDate date, QTime time) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, time, QTimeZone::UTC);
#else
    return QDateTime(date, time, Qt::UTC);
#endif
}

// Just the four characters XML counts as white space. QChar::isSpace would also accept the
// no-break space and others, and a number padded with those would then pass.
bool isXmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
QStringView trimmedXml(QStringView s) {
    while (!s.isEmpty() && isXmlSpace(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isXmlSpace(s.back()))
        s.chop(1);
    return s;
}

// ---------------------------------------------------------------- values ---

// Decimal, or hexadecimal after "0x" as some writers produce; an optional sign.
// The range is that of qint64 joined with quint64, so every value a 64-bit
// field of an info file can hold is read back exactly.
bool parseInteger(QStringView text, QVariant& value, QString& error) {
    QStringView s = trimmedXml(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and fails at its x. The
    // sign is already gone: "-0x10" reads as -16.
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    // Reached by blank text and by a lone sign.
    if (s.isEmpty()) {
        error = QStringLiteral("<integer> without digits");
        return false;
    }
    quint64 magnitude = 0;
    for (QChar c : s) {
        int digit;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else {
            error = QStringLiteral("<integer> \"%1\" is not a number").arg(text.toString().left(64));
            return false;
        }
        // Tested before multiplying, because unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far in decimal, a next digit 5 just fits the largest
        // quint64, while a 6 lowers the bound to 1844674407370955160 and is refused.
        if (magnitude > (std::numeric_limits<quint64>::max() - quint64(digit)) / quint64(base)) {
            error = QStringLiteral("<integer> %1 is out of range").arg(text.toString().left(64));
            return false;
        }
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // The magnitude of the lowest qint64, one more than that of the highest.
    constexpr quint64 kMinMagnitude = quint64(std::numeric_limits<qint64>::max()) + 1;
    if (negative) {
        if (magnitude > kMinMagnitude) {
            error = QStringLiteral("<integer> %1 is out of range").arg(text.toString().left(64));
            return false;
        }
        // The lowest value is given directly: its magnitude does not fit a qint64, so it cannot be
        // made by negating one.
        value = magnitude == kMinMagnitude ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    } else if (magnitude > quint64(std::numeric_limits<qint64>::max())) {
        // Callers can meet two integer types: quint64 for values above the qint64 range, qint64
        // for the rest.
        value = magnitude;
    } else {
        value = qint64(magnitude);
    }
    return true;
}

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts, which the
// arithmetic on u'0' cannot handle.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A decimal real as other writers produce it, plus "nan", "inf" and "-inf"
// which is how plistlib writes the special values. A value too large for a
// double is refused like an integer out of range; one too small becomes the
// nearest double (zero or subnormal), as any reader would make of it.
bool parseReal(QStringView text, QVariant& value, QString& error) {
    // The form is checked on body, without the sign, while s keeps the sign for the conversion at
    // the end.
    const QStringView s = trimmedXml(text);
    QStringView body = s;
    bool negative = false;
    if (!body.isEmpty() && (body.front() == u'-' || body.front() == u'+')) {
        negative = body.front() == u'-';
        body = body.mid(1);
    }
    // A sign before "nan" is accepted and dropped.
    if (body.compare(u"nan", Qt::CaseInsensitive) == 0) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (body.compare(u"inf", Qt::CaseInsensitive) == 0 || body.compare(u"infinity", Qt::CaseInsensitive) == 0) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }

    // [digits][.digits][e[sign]digits], with at least one mantissa digit.
    qsizetype i = 0;
    // Digits on both sides of the point count together, so "1." and ".5" are numbers while "." and
    // "e5" are not.
    int mantissaDigits = 0;
    while (i < body.size() && isDigit(body[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < body.size() && body[i] == u'.') {
        ++i;
        while (i < body.size() && isDigit(body[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    bool wellFormed = mantissaDigits > 0;
    if (wellFormed && i < body.size() && (body[i] == u'e' || body[i] == u'E')) {
        ++i;
        if (i < body.size() && (body[i] == u'+' || body[i] == u'-'))
            ++i;
        int exponentDigits = 0;
        while (i < body.size() && isDigit(body[i])) {
            ++i;
            ++exponentDigits;
        }
        wellFormed = exponentDigits > 0;
    }
    // This check is stricter than strtod, which would also take a hexadecimal float such as
    // "0x1p3"; here i stops at the x and the text is refused.
    if (!wellFormed || i != body.size()) {
        error = QStringLiteral("<real> \"%1\" is not a number").arg(text.toString().left(64));
        return false;
    }

    // strtod in the "C" locale: the process locale (set by QCoreApplication)
    // may use a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // After the check above the text is pure ASCII, so Latin-1 loses nothing and the end pointer
    // can be compared with the byte count.
    const QByteArray latin = s.toLatin1();
    // strtod sets errno on an error but does not clear it on success, so an old ERANGE would be
    // taken for this call's.
    errno = 0;
    char* end = nullptr;
    const double d = strtod_l(latin.constData(), &end, cLocale);
    if (end != latin.constData() + latin.size()) {
        error = QStringLiteral("<real> \"%1\" is not a number").arg(text.toString().left(64));
        return false;
    }
    // ERANGE is reported for underflow too, and the test for infinity tells the two apart: "1e999"
    // is refused, "1e-999" becomes zero.
    if (errno == ERANGE && std::isinf(d)) {
        error = QStringLiteral("<real> %1 is out of range").arg(text.toString().left(64));
        return false;
    }
    value = d;
    return true;
}

// Reads exactly count digits at pos. pos moves only on success, but out may hold a partial number
// after a failure.
bool readDigits(QStringView s, qsizetype& pos, int count, int& out) {
    if (pos + count > s.size())
        return false;
    out = 0;
    for (int k = 0; k < count; ++k) {
        const QChar c = s[pos + k];
        if (!isDigit(c))
            return false;
        out = out * 10 + (c.unicode() - u'0');
    }
    pos += count;
    return true;
}

// YYYY-MM-DDTHH:MM:SSZ; smaller units may be left out ("2024-05Z"), which the
// published form allows. Always UTC, never fractions of a second.
bool parseDate(QStringView text, QVariant& value, QString& error) {
    const QStringView s = trimmedXml(text);
    // Year, month, day, hour, minute, second. Month and day start at 1 because parts left out keep
    // these defaults: "2024-05Z" becomes midnight of 2024-05-01.
    int field[6] = {0, 1, 1, 0, 0, 0};
    static const char16_t separators[6] = {0, u'-', u'-', u'T', u':', u':'};
    qsizetype pos = 0;
    bool ok = readDigits(s, pos, 4, field[0]);
    // A separator that does not match ends the loop with ok still true, since smaller units may be
    // missing. In "2024-05Z" the round for the day finds Z in place of the dash and stops.
    for (int k = 1; ok && k < 6; ++k) {
        if (pos < s.size() && s[pos] == QChar(separators[k])) {
            ++pos;
            ok = readDigits(s, pos, 2, field[k]);
        } else {
            break;
        }
    }
    // Just the Z may be left. This also refuses whatever made the loop stop early, such as a
    // fraction or a zone offset.
    ok = ok && pos + 1 == s.size() && s[pos] == u'Z';
    const QDate date(field[0], field[1], field[2]);
    const QTime time(field[3], field[4], field[5]);
    // Digits in the right places are not enough: QDate refuses 2024-02-30 and QTime refuses
    // 24:00:00 or a second of 60.
    if (!ok || field[0] < 1 || !date.isValid() || !time.isValid()) {
        error = QStringLiteral("<date> \"%1\" is not a date of the form YYYY-MM-DDTHH:MM:SSZ")
                    .arg(text.toString().left(64));
        return false;
    }
    value = makeUtc(date, time);
    return true;
}

// White space is removed first, because the strict decoding below would fail on the line breaks
// that long data is usually wrapped with.
bool parseData(QStringView text, QVariant& value, QString& error) {
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (isXmlSpace(c))
            continue;
        // Checked before narrowing to char, which would drop the high byte and turn U+0141 into a
        // valid "A".
        if (c.unicode() > 0x7f) {
            error = QStringLiteral("<data> is not base64");
            return false;
        }
        compact.append(char(c.unicode()));
    }
    // A single character past a group of four cannot encode any byte.
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || compact.size() % 4 == 1) {
        error = QStringLiteral("<data> is not base64");
        return false;
    }
    value = std::move(decoded.decoded);
    return true;
}

// ---------------------------------------------------------------- reader ---

// The leaf elements that hold text, with the parser of each (none: the
// text is the value).
struct Leaf {
    QLatin1StringView name;
    // Sets value and returns true, or sets error and returns false. The message carries no
    // position; the reader adds it.
    bool (*parse)(QStringView text, QVariant& value, QString& error);
};
// The booleans are missing here because their value lies in the element name, not in its text;
// startElement handles them itself.
constexpr Leaf kLeaves[] = {
    {QLatin1StringView("string"), nullptr},  {QLatin1StringView("integer"), &parseInteger},
    {QLatin1StringView("real"), &parseReal}, {QLatin1StringView("date"), &parseDate},
    {QLatin1StringView("data"), &parseData},
};

// Null means that the name is not a leaf with text. Otherwise the pointer leads into the constant
// table and stays valid while the reader moves on.
const Leaf* leafNamed(QStringView name) {
    for (const Leaf& leaf : kLeaves) {
        if (name == leaf.name)
            return &leaf;
    }
    return nullptr;
}

// Iterative: the nesting of the document lives in m_stack, not on the call
// stack, and is cut at kMaxDepth.
class Reader {
public:
    // Both arguments are kept by reference or view and must outlive the reader. The parsing state
    // is not reset, so a Reader serves for one document.
    Reader(const QByteArray& xml, QStringView skippedKey) : m_skippedKey(skippedKey), m_xml(xml) {}

    bool parse(QVariant& root, QString& error) {
        // Tested here as well as in readFile, since fromXml can be given bytes that did not come
        // from a file.
        if (m_xml.size() > CPropertyList::kMaxInputBytes)
            return failPlain(
                error, QStringLiteral("property list is larger than %1 bytes").arg(CPropertyList::kMaxInputBytes));
        if (isBlank())
            return failPlain(error, QStringLiteral("property list is empty"));

        // Names are compared as written: a prefix is not a property-list element.
        m_r.setNamespaceProcessing(false);
        // The whole document is handed over at once, so input that ends too early is a final error
        // and not a wait for more data.
        m_r.addData(m_xml);

        while (!m_r.atEnd()) {
            switch (m_r.readNext()) {
            case QXmlStreamReader::DTD:
                // The plist DOCTYPE names an external DTD that is never fetched;
                // declarations of our own could only serve entity expansion.
                if (!m_r.entityDeclarations().isEmpty())
                    return fail(error, QStringLiteral("entity declarations are not accepted"));
                break;
            case QXmlStreamReader::StartElement:
                // This call may read far beyond the start tag: a leaf is consumed up to and
                // including its end tag before the loop goes on.
                if (!startElement(error))
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                if (!endElement(error))
                    return false;
                break;
            case QXmlStreamReader::Characters:
                // The text of leaves never gets here, so whatever shows up between elements may
                // only be indentation.
                if (!m_r.isWhitespace())
                    return fail(error, QStringLiteral("unexpected text \"%1\"").arg(m_r.text().left(32).toString()));
                break;
            // Predefined entities such as &amp; arrive as ordinary characters; what arrives here
            // has no known replacement.
            case QXmlStreamReader::EntityReference:
                return fail(error, QStringLiteral("unresolved entity &%1;").arg(m_r.name().toString()));
            case QXmlStreamReader::Invalid:
                return fail(error, m_r.errorString());
            default:  // StartDocument, EndDocument, Comment, ProcessingInstruction
                break;
            }
        }
        // atEnd also turns true on an error, so leaving the loop does not yet prove that the
        // document was complete.
        if (m_r.hasError())
            return fail(error, m_r.errorString());
        if (!m_plistClosed)
            return fail(error, QStringLiteral("no <plist> element"));
        // Assigned only now, so a document that fails leaves the caller's root as it was.
        root = std::move(m_root);
        return true;
    }

private:
    // One open container. A dict uses map, key and haveKey, an array just list. haveKey is true
    // between a key and its value; it is a flag of its own because an empty key is legal.
    struct Frame {
        bool isDict;
        QVariantMap map;
        QVariantList list;
        QString key;
        bool haveKey = false;
    };

    bool isBlank() const {
        for (char c : m_xml)
            if (!isXmlSpace(QChar::fromLatin1(c)))
                return false;
        return true;
    }

    // The position is where the XML reader stands, which is after the token that caused the
    // trouble. Returns false so that callers can pass it straight on.
    bool fail(QString& error, const QString& message) const {
        error = QStringLiteral("line %1, column %2: %3").arg(m_r.lineNumber()).arg(m_r.columnNumber()).arg(message);
        return false;
    }

    static bool failPlain(QString& error, const QString& message) {
        error = message;
        return false;
    }

    // Handles the start tag in a fixed order: <plist> itself, a second root value, keys, the
    // skipped key, containers, leaves. A leaf is delivered to its parent at once, a container only
    // when its end tag arrives.
    bool startElement(QString& error) {
        const QStringView name = m_r.qualifiedName();
        if (!m_inPlist) {
            if (name != u"plist")
                return fail(error, QStringLiteral("root element is <%1>, not <plist>").arg(name.toString()));
            // A <plist> without a version is accepted; one that names another version than 1.0 is
            // not.
            const auto attributes = m_r.attributes();
            if (attributes.hasAttribute(QStringLiteral("version")) &&
                attributes.value(QStringLiteral("version")) != u"1.0")
                return fail(error, QStringLiteral("unsupported property list version \"%1\"")
                                       .arg(attributes.value(QStringLiteral("version")).toString()));
            m_inPlist = true;
            return true;
        }
        // An empty stack means that no container is open, so a value here belongs directly to
        // <plist>, which holds just one.
        if (m_stack.empty() && m_haveRoot)
            return fail(error, QStringLiteral("more than one value in <plist>"));

        // Points into m_stack, so it must not be used after the push_back below, which may move
        // the frames.
        Frame* top = m_stack.empty() ? nullptr : &m_stack.back();
        if (name == u"key") {
            if (!top || !top->isDict)
                return fail(error, QStringLiteral("<key> outside a <dict>"));
            if (top->haveKey)
                return fail(error, QStringLiteral("key \"%1\" has no value").arg(top->key));
            // The key is taken with its white space, unlike numbers and dates, which are trimmed.
            if (!readText(top->key, QLatin1StringView("key"), error))
                return false;
            top->haveKey = true;
            return true;
        }
        if (top && top->isDict && !top->haveKey)
            return fail(error, QStringLiteral("<%1> in a <dict> without a <key>").arg(name.toString()));
        // Only a key of the outermost dict can be skipped; the same name deeper down is read
        // normally. The skipped value must still be well-formed XML, but it is not held to the
        // property-list rules.
        if (m_stack.size() == 1 && top->isDict && !m_skippedKey.isEmpty() && top->key == m_skippedKey) {
            m_r.skipCurrentElement();
            if (m_r.hasError())
                return fail(error, m_r.errorString());
            // Counts the value as given, so the next <key> is accepted. Nothing enters the map for
            // the skipped key.
            top->haveKey = false;
            return true;
        }

        if (name == u"dict" || name == u"array") {
            // Tested before the push, so exactly kMaxDepth containers may be open at once. The
            // writer counts the same way.
            if (m_stack.size() >= size_t(CPropertyList::kMaxDepth))
                return fail(error, QStringLiteral("nested deeper than %1 levels").arg(CPropertyList::kMaxDepth));
            m_stack.push_back(Frame{name == u"dict", {}, {}, {}, false});
            return true;
        }

        QVariant value;
        if (name == u"true" || name == u"false") {
            // Decided before readText moves the reader on, since name is a view of the reader's
            // current token.
            const bool flag = name == u"true";
            QString text;
            if (!readText(text, flag ? QLatin1StringView("true") : QLatin1StringView("false"), error))
                return false;
            // White space between the tags is tolerated, so "<true> </true>" reads like "<true/>".
            if (!trimmedXml(text).isEmpty())
                return fail(error, QStringLiteral("<%1/> with content").arg(flag ? u"true" : u"false"));
            value = flag;
        } else if (const Leaf* leaf = leafNamed(name)) {
            // The leaf's own name for the messages: readText moves the
            // reader on, and name with it.
            QString text;
            if (!readText(text, leaf->name, error))
                return false;
            QString message;
            // A <string> has no parser and keeps its text exactly, leading and trailing white
            // space included.
            if (!leaf->parse)
                value = std::move(text);
            else if (!leaf->parse(text, value, message))
                return fail(error, message);
        } else {
            return fail(error, QStringLiteral("unknown element <%1>").arg(name.toString()));
        }
        deliver(std::move(value));
        return true;
    }

    // The element's end tags reach here only for containers and <plist>: leaf
    // elements are consumed whole by readText. Matching of tags is the XML
    // reader's job.
    bool endElement(QString& error) {
        // With no container open, the end tag can only be that of <plist>.
        if (m_stack.empty()) {
            if (!m_haveRoot)
                return fail(error, QStringLiteral("<plist> holds no value"));
            m_plistClosed = true;
            return true;
        }
        // A dict may not close while a key still waits for its value.
        Frame& top = m_stack.back();
        if (top.isDict && top.haveKey)
            return fail(error, QStringLiteral("key \"%1\" has no value").arg(top.key));
        // The content is moved out before pop_back destroys the frame, and the pop comes before
        // deliver so that the parent is on top of the stack to receive it.
        QVariant value = top.isDict ? QVariant(std::move(top.map)) : QVariant(std::move(top.list));
        m_stack.pop_back();
        deliver(std::move(value));
        return true;
    }

    // Hands a finished value to the innermost open container, or makes it the root when none is
    // open.
    void deliver(QVariant&& value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            m_haveRoot = true;
            return;
        }
        Frame& top = m_stack.back();
        if (top.isDict) {
            // Insert replaces, so of two equal keys in one dict the later value wins. The map
            // sorts by key; the order in the document is not kept.
            top.map.insert(top.key, std::move(value));
            top.haveKey = false;
        } else {
            top.list.append(std::move(value));
        }
    }

    // Text of a leaf element up to its end tag; comments and CDATA sections
    // inside are fine, child elements are not.
    // element: the leaf's name, for the messages (a copy of the name read
    // for every value would cost more than the rest of reading it).
    bool readText(QString& text, QLatin1StringView element, QString& error) {
        // The caller may pass a string that is still filled: a dict's frame reuses its key string
        // for one key after another.
        text.clear();
        for (;;) {
            switch (m_r.readNext()) {
            case QXmlStreamReader::Characters:
                // The text can arrive in pieces, for example around a comment: "a<!-- x -->b"
                // gives "ab".
                text.append(m_r.text());
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EndElement:
                // Child elements are refused, so the first end tag met is the leaf's own. It is
                // consumed here and endElement never sees it.
                return true;
            case QXmlStreamReader::StartElement:
                return fail(error,
                            QStringLiteral("element <%1> inside <%2>").arg(m_r.qualifiedName().toString(), element));
            case QXmlStreamReader::EntityReference:
                return fail(error, QStringLiteral("unresolved entity &%1;").arg(m_r.name().toString()));
            case QXmlStreamReader::Invalid:
                return fail(error, m_r.errorString());
            default:
                return fail(error, QStringLiteral("unexpected %1 inside <%2>").arg(m_r.tokenString(), element));
            }
        }
    }

    const QStringView m_skippedKey;
    const QByteArray& m_xml;
    QXmlStreamReader m_r;
    // The open containers, outermost first. Empty before the root value starts and again after it
    // is complete.
    std::vector<Frame> m_stack;
    QVariant m_root;
    // These flags only go from false to true: m_inPlist at <plist>, m_haveRoot once its value is
    // complete, m_plistClosed at </plist>.
    bool m_haveRoot = false;
    bool m_inPlist = false;
    bool m_plistClosed = false;
};

// ---------------------------------------------------------------- writer ---

class Writer {
public:
    // Builds the document in m_out and moves it to xml only on success, so xml is untouched on
    // failure.
    bool write(const QVariant& root, QByteArray& xml, QString& error) {
        m_out.clear();
        m_out +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
        if (!value(root, 0, 0)) {
            // dict and array remove a path entry only after its value succeeded, so on failure
            // m_path still leads to the culprit, as in "Items/3/Name: empty value". A failure at
            // the root has no path to show.
            error = m_path.isEmpty() ? m_error : QStringLiteral("%1: %2").arg(m_path.join(u'/'), m_error);
            return false;
        }
        m_out += "</plist>\n";
        xml = std::move(m_out);
        return true;
    }

private:
    void indent(int level) { m_out.append(level, '\t'); }

    // Keeps only the bare message; write adds the path once the recursion has unwound.
    bool failWith(const QString& message) {
        m_error = message;
        return false;
    }

    // XML 1.0 has no way to carry most control characters or U+FFFE/U+FFFF,
    // even as character references; refusing keeps the file loadable everywhere.
    bool appendEscaped(const QString& s) {
        // Collected apart from m_out, which gets the text only after the whole string has passed.
        QString escaped;
        escaped.reserve(s.size() + 16);
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (QChar::isHighSurrogate(c)) {
                // A valid pair is copied as one and its second half skipped. A lone half is
                // refused, because toUtf8 would silently put a replacement character in its place.
                // Positions in the messages count UTF-16 units.
                if (i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
                    escaped.append(s[i]);
                    escaped.append(s[i + 1]);
                    ++i;
                    continue;
                }
                return failWith(QStringLiteral("unpaired surrogate U+%1 at position %2")
                                    .arg(int(c), 4, 16, QLatin1Char('0'))
                                    .arg(i));
            }
            if (QChar::isLowSurrogate(c))
                return failWith(QStringLiteral("unpaired surrogate U+%1 at position %2")
                                    .arg(int(c), 4, 16, QLatin1Char('0'))
                                    .arg(i));
            switch (c) {
            case u'&':
                escaped.append(u"&amp;");
                continue;
            case u'<':
                escaped.append(u"&lt;");
                continue;
            // XML forbids "]]>" in text; escaping each ">" avoids having to look for that
            // sequence.
            case u'>':
                escaped.append(u"&gt;");
                continue;
            // A raw CR would come back as LF after the reader's line-end normalisation.
            case u'\r':
                escaped.append(u"&#13;");
                continue;
            case u'\t':
            case u'\n':
                escaped.append(QChar(c));
                continue;
            default:
                break;
            }
            // Tab, line feed and carriage return are below 0x20 as well, but the switch has
            // already dealt with them.
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
                return failWith(QStringLiteral("character U+%1 at position %2 cannot be stored in XML")
                                    .arg(int(c), 4, 16, QLatin1Char('0'))
                                    .arg(i));
            escaped.append(QChar(c));
        }
        m_out += escaped.toUtf8();
        return true;
    }

    // The text goes out unescaped, so it must not contain markup; the callers pass only numbers
    // and dates. Always returns true, which lets value and date return the call directly.
    bool leaf(const char* tag, const QByteArray& text, int level) {
        indent(level);
        m_out += '<';
        m_out += tag;
        m_out += '>';
        m_out += text;
        m_out += "</";
        m_out += tag;
        m_out += ">\n";
        return true;
    }

    // lookup fetches the value of a key, so maps and hashes share this code, and the order of keys
    // is the order in the file. level sets the indentation; depth already counts this dict and is
    // passed on unchanged to its values.
    bool dict(const QStringList& keys, const auto& lookup, int level, int depth) {
        if (keys.isEmpty()) {
            indent(level);
            m_out += "<dict/>\n";
            return true;
        }
        indent(level);
        m_out += "<dict>\n";
        for (const QString& key : keys) {
            // Added before the key is escaped, so that a key with a forbidden character is named
            // in its own message.
            m_path.append(key);
            indent(level + 1);
            m_out += "<key>";
            if (!appendEscaped(key))
                return false;
            m_out += "</key>\n";
            if (!value(lookup(key), level + 1, depth))
                return false;
            m_path.removeLast();
        }
        indent(level);
        m_out += "</dict>\n";
        return true;
    }

    // A template so that a QStringList can be walked as it is, each string wrapped in a QVariant
    // only when its turn comes.
    template <typename List>
    bool array(const List& items, int level, int depth) {
        indent(level);
        if (items.isEmpty()) {
            m_out += "<array/>\n";
            return true;
        }
        m_out += "<array>\n";
        for (qsizetype i = 0; i < items.size(); ++i) {
            // An array element is named by its index, counted from 0.
            m_path.append(QString::number(i));
            if (!value(QVariant(items[i]), level + 1, depth))
                return false;
            m_path.removeLast();
        }
        indent(level);
        m_out += "</array>\n";
        return true;
    }

    bool data(const QByteArray& bytes, int level) {
        indent(level);
        if (bytes.isEmpty()) {
            m_out += "<data></data>\n";
            return true;
        }
        // Lines of 76 base64 characters at the element's indentation.
        m_out += "<data>\n";
        const QByteArray encoded = bytes.toBase64();
        // 76 characters hold 57 bytes. 100 bytes make 136 characters and so one line of 76 and one
        // of 60. parseData drops the line breaks and tabs again.
        for (qsizetype at = 0; at < encoded.size(); at += 76) {
            indent(level);
            m_out += encoded.mid(at, 76);
            m_out += '\n';
        }
        indent(level);
        m_out += "</data>\n";
        return true;
    }

    bool date(const QDateTime& when, int level) {
        if (!when.isValid())
            return failWith(QStringLiteral("invalid date"));
        const QDateTime utc = when.toUTC();
        const QDate d = utc.date();
        const QTime t = utc.time();
        // Checked after the conversion, which can change the year: the last half hour of 9999 in a
        // zone west of Greenwich is already the year 10000 in UTC. parseDate reads exactly four
        // digits.
        if (d.year() < 1 || d.year() > 9999)
            return failWith(QStringLiteral("date %1 is outside the years 1 to 9999").arg(utc.toString(Qt::ISODate)));
        // Milliseconds are cut off, not rounded, so a time that has them reads back slightly
        // earlier.
        return leaf("date",
                    QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(),
                                      t.minute(), t.second())
                        .toLatin1(),
                    level);
    }

    // Shortest text that reads back to the same double; the special values as
    // plistlib writes them.
    static QByteArray realText(double d) {
        if (std::isnan(d))
            return "nan";
        if (std::isinf(d))
            return d < 0 ? "-inf" : "inf";
        // A whole number such as 5.0 comes out as "5"; the <real> tag is what keeps it a double
        // when read back.
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }

    // Chooses the element by the type stored in the variant and calls itself through dict and
    // array for nested values. The depth limit bounds this recursion and keeps the output within
    // what the reader accepts.
    bool value(const QVariant& v, int level, int depth) {
        switch (v.typeId()) {
        case QMetaType::QVariantMap: {
            if (depth >= CPropertyList::kMaxDepth)
                return failWith(QStringLiteral("nested deeper than %1 levels").arg(CPropertyList::kMaxDepth));
            const QVariantMap map = v.toMap();
            // The lambda refers to the local map, which is fine because dict has finished with it
            // before this returns.
            return dict(
                map.keys(), [&map](const QString& k) { return map.value(k); }, level, depth + 1);
        }
        case QMetaType::QVariantHash: {
            if (depth >= CPropertyList::kMaxDepth)
                return failWith(QStringLiteral("nested deeper than %1 levels").arg(CPropertyList::kMaxDepth));
            const QVariantHash hash = v.toHash();
            QStringList keys = hash.keys();
            // A hash has no stable order; sorting makes equal content give equal bytes.
            keys.sort();
            return dict(
                keys, [&hash](const QString& k) { return hash.value(k); }, level, depth + 1);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            if (depth >= CPropertyList::kMaxDepth)
                return failWith(QStringLiteral("nested deeper than %1 levels").arg(CPropertyList::kMaxDepth));
            if (v.typeId() == QMetaType::QStringList)
                return array(v.toStringList(), level, depth + 1);
            return array(v.toList(), level, depth + 1);
        case QMetaType::QString:
            indent(level);
            m_out += "<string>";
            if (!appendEscaped(v.toString()))
                return false;
            m_out += "</string>\n";
            return true;
        case QMetaType::Bool:
            indent(level);
            m_out += v.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
            // Integers of different widths are written alike, so an int comes back from a file as
            // a qint64.
            return leaf("integer", QByteArray::number(v.toLongLong()), level);
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
            // Kept apart from the signed types, because toLongLong would make values above the
            // qint64 range negative.
            return leaf("integer", QByteArray::number(v.toULongLong()), level);
        case QMetaType::Double:
        case QMetaType::Float:
            // A float is widened first and written with the digits of the double: 0.1f becomes
            // 0.10000000149011612.
            return leaf("real", realText(v.toDouble()), level);
        case QMetaType::QDateTime:
            return date(v.toDateTime(), level);
        case QMetaType::QByteArray:
            return data(v.toByteArray(), level);
        default:
            // A property list has no null, so an invalid variant is an error. Types without a case
            // above are refused too, not turned into strings.
            if (!v.isValid())
                return failWith(QStringLiteral("empty value"));
            return failWith(
                QStringLiteral("values of type %1 cannot be written").arg(QString::fromLatin1(v.typeName())));
        }
    }

    QByteArray m_out;
    QString m_error;
    // Keys and array indexes from the root down to the value being written, used for the error
    // message.
    QStringList m_path;
};

}  // namespace

// On failure root keeps its old value and the message goes to error, which may be null. An empty
// skippedKey skips nothing.
bool CPropertyList::fromXml(const QByteArray& xml, QVariant& root, QString* error, QStringView skippedKey) {
    QString message;
    Reader reader(xml, skippedKey);
    if (reader.parse(root, message))
        return true;
    if (error)
        *error = message;
    return false;
}

bool CPropertyList::readFile(const QString& path, QVariant& root, QString* error, QStringView skippedKey) {
    // Puts the path in front of each message, including those of the parser, which knows only line
    // and column.
    auto fail = [&](const QString& message) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, message);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Checked before reading so that a huge file costs nothing; the bounded
    // read also covers files whose size is not known in advance.
    if (file.size() > kMaxInputBytes)
        return fail(QStringLiteral("file is larger than %1 bytes").arg(kMaxInputBytes));
    // The one byte beyond the limit tells a file of exactly the allowed size from a longer one.
    const QByteArray bytes = file.read(kMaxInputBytes + 1);
    // A failed read returns just the bytes it got. Without this check the cut-off text would be
    // reported as broken XML.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > kMaxInputBytes)
        return fail(QStringLiteral("file is larger than %1 bytes").arg(kMaxInputBytes));
    QString message;
    if (!fromXml(bytes, root, &message, skippedKey))
        return fail(message);
    return true;
}

bool CPropertyList::toXml(const QVariant& root, QByteArray& xml, QString* error) {
    QString message;
    Writer writer;
    if (writer.write(root, xml, message))
        return true;
    if (error)
        *error = message;
    return false;
}

// An empty result means failure and nothing else, since even the smallest document has its header.
QByteArray CPropertyList::toXml(const QVariant& root) {
    QByteArray xml;
    if (!toXml(root, xml, nullptr))
        return {};
    return xml;
}

bool CPropertyList::writeFile(const QString& path, const QVariant& root) {
    return writeFile(path, root, nullptr);
}

bool CPropertyList::writeFile(const QString& path, const QVariant& root, QString* error) {
    auto fail = [&](const QString& message) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, message);
        return false;
    };
    QByteArray xml;
    QString message;
    // The document is complete in memory before the target is touched, so a value that cannot be
    // written leaves the old file alone.
    if (!toXml(root, xml, &message))
        return fail(message);

    // QSaveFile writes a temporary file next to the target and renames it over
    // the target only on commit, so readers see the old or the new file, never
    // a part. It refuses to fall back to writing in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(xml) != xml.size()) {
        // Fetched before the cancel, so that the message is sure to be that of the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    // The commit forced the data to disk before its rename; the rename
    // itself lasts once the folder is synced.
    CDurableFile::syncFolderOf(path);
    // True means that the new file is in place; the outcome of the folder sync does not change the
    // answer.
    return true;
}
