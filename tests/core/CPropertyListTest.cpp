/*
 * Checks the XML property list reader and writer of CPropertyList from four sides: values that
 * survive a round trip, values and documents that must be refused, exchange with Python's
 * plistlib, and files replaced in one step. Expected and actual values are mostly compared as text
 * from describe(), which spells out the exact type, because QVariant comparison may hide a changed
 * type. Most tests walk a table of named cases, with SCOPED_TRACE putting the case name into any
 * failure. richDict() is the shared sample document, and file tests work in a temporary folder of
 * their own. The plistlib tests are skipped when python3 cannot be found.
 */
#include "core/CPropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// The closing toUTC() settles the result on plain UTC, whichever way the time zone object is
// represented inside QDateTime.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toUTC();
}

// A canonical text of a value with its exact type, so that comparisons catch
// an int read back as a string, a date that is not UTC, or a NaN.
QString describeValue(const QVariant& v);

// Returns std::string so that googletest prints both sides readably when they differ.
std::string describe(const QVariant& v) {
    return describeValue(v).toStdString();
}

// Recurses through containers and switches on the stored type, not on what the value could convert
// to. Maps are walked in key order, so equal dicts give equal text: b=2 and a="x" become dict{a:
// string"x", b: int(2)}.
QString describeValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << QStringLiteral("%1: %2").arg(it.key(), describeValue(it.value()));
        return QStringLiteral("dict{%1}").arg(parts.join(QStringLiteral(", ")));
    }
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& item : v.toList())
            parts << describeValue(item);
        return QStringLiteral("array[%1]").arg(parts.join(QStringLiteral(", ")));
    }
    case QMetaType::QString:
        return QStringLiteral("string\"%1\"").arg(v.toString());
    // Stands for qint64 alone. A plain int ends in the default branch as other(int), so the reader
    // has to deliver integers as qint64 to match.
    case QMetaType::LongLong:
        return QStringLiteral("int(%1)").arg(v.toLongLong());
    // Kept apart from the signed case: 7 held as quint64 gives uint(7), not int(7).
    case QMetaType::ULongLong:
        return QStringLiteral("uint(%1)").arg(v.toULongLong());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: {
        const double d = v.toDouble();
        // A NaN has no dependable printed form, as some libraries add a sign, so it gets a fixed
        // text. Comparing text also avoids NaN being unequal to itself.
        if (std::isnan(d))
            return QStringLiteral("real(nan)");
        // Seventeen significant digits tell any two different doubles apart, and the sign of
        // negative zero is printed as well.
        return QStringLiteral("real(%1)").arg(QString::asprintf("%.17g", d));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // QDateTime can express UTC in two ways, and both are accepted here; any other zone is
        // marked in the text even when the moment is the same.
        const bool isUtc =
            dt.timeSpec() == Qt::UTC || (dt.timeSpec() == Qt::TimeZone && dt.timeZone() == QTimeZone::utc());
        // Milliseconds are printed so that a writer that keeps them, or rounds them, is noticed.
        return QStringLiteral("date(%1%2)")
            .arg(dt.toUTC().toString(Qt::ISODateWithMs), isUtc ? QString() : QStringLiteral(" not UTC"));
    }
    case QMetaType::QByteArray:
        // Hex shows NUL and other unprintable bytes and makes the length visible.
        return QStringLiteral("data(%1)").arg(QString::fromLatin1(v.toByteArray().toHex()));
    default:
        return QStringLiteral("other(%1)").arg(QString::fromLatin1(v.typeName()));
    }
}

// A failure comes back as a string holding the message, so a comparison with the expected value
// fails and shows why. The message can also be fetched separately through error.
QVariant parse(const QByteArray& xml, QString* error = nullptr) {
    QVariant root;
    QString message;
    if (!CPropertyList::fromXml(xml, root, &message)) {
        if (error)
            *error = message;
        return QStringLiteral("<failed: %1>").arg(message);
    }
    return root;
}

// Wraps a body in the usual declaration, DOCTYPE and plist element. Cases that are about the
// header itself write out the whole document instead.
QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// The names in a folder, hidden ones included: a leftover temporary file shows.
std::string entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ').toStdString();
}

// The marker text keeps an unreadable file from passing as an empty one in comparisons.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Writes in place and counts a short write as failure. Tests use it to lay down files without
// going through the code they are checking.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The innermost empty array counts as the first level, so the loop starts at 1: a depth of 3 gives
// [[[]]].
QVariant nestedArrays(int depth) {
    QVariant v = QVariantList{};
    for (int i = 1; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

// Built byte by byte because the sequence starts with NUL, which would end a C string at once.
QByteArray allBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// One value of every kind the info files and preference domains use.
QVariantMap richDict() {
    // Several values are chosen because they do not come back unchanged: int and quint32 return as
    // qint64, and the date loses its 789 milliseconds. LineEnds holds a bare CR, which an XML
    // parser would turn into a line feed unless the writer escapes it.
    return QVariantMap{
        {QStringLiteral("Name"), QStringLiteral("Docs <&> \"quoted\" 'single' ]]> Grüße 日本 😀")},
        {QStringLiteral("LineEnds"), QStringLiteral("a\r\nb\rc\nd\te")},
        {QStringLiteral("Empty"), QString()},
        {QStringLiteral("Int"), 42},
        {QStringLiteral("Negative"), qint64(-7)},
        {QStringLiteral("Min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("Max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("BigUnsigned"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("U32"), 4294967295u},
        {QStringLiteral("Yes"), true},
        {QStringLiteral("No"), false},
        {QStringLiteral("Real"), 0.1},
        {QStringLiteral("Infinity"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("Date"), utc(2024, 2, 29, 12, 34, 56, 789)},
        {QStringLiteral("Data"), allBytes()},
        {QStringLiteral("Options"),
         QVariantMap{
             {QStringLiteral("UseCompression"), true},
             {QStringLiteral("BackupSizeLimit"), quint64(5000000000)},
             {QStringLiteral("SubItems"),
              QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("Path"), QStringLiteral("/a")}}}}}}},
        {QStringLiteral("List"), QVariantList{1, QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("EmptyDict"), QVariantMap{}},
        {QStringLiteral("EmptyList"), QVariantList{}},
    };
}

// Runs a script with the real plistlib; `found` is false when python3 is missing.
struct PythonResult {
    // False means there is no interpreter, which callers treat as a reason to skip, not to fail.
    bool found = false;
    // False when the process did not start or did not end within the time limit. Check it before
    // exitCode, which means nothing otherwise.
    bool ran = false;
    // -1 also stands for a script that ended by a crash.
    int exitCode = -1;
    QString output;  // the script's findings
    QString errors;  // tracebacks, and whatever the environment adds
    // Joins both streams for failure messages; the verdict itself is read from output alone, since
    // the environment may write to the error stream.
    std::string report() const { return (output + errors).toStdString(); }
};

// Passes the script through -c, so nothing has to be stored on disk, and the arguments arrive in
// sys.argv from index 1.
PythonResult runPython(const QString& script, const QStringList& arguments) {
    PythonResult result;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return result;
    result.found = true;
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script} + arguments);
    // Waits up to 60000 ms, one minute, so that a hanging interpreter cannot block the test run
    // for good.
    result.ran = process.waitForFinished(60000);
    // The exit code of a crashed process has no meaning, so it is replaced.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace

// ------------------------------------------------------------ round trips ---

TEST(CPropertyListTest, EveryValueKindSurvivesARoundTripAsRootAndInsideContainers) {
    // Each value is written three times, as the root, under the key "k" and twice in an array,
    // since a value might be handled correctly in one position and wrongly in another.
    struct Case {
        const char* name;
        QVariant written;
        QVariant expected;  // as the reader gives it back
    };
    // 10:00 at two hours ahead of UTC is 08:00 UTC, which is what the case with this date expects
    // to read back.
    const QDateTime plusTwo(QDate(2023, 7, 1), QTime(10, 0, 0), QTimeZone(2 * 3600));
    // A QVariantHash has no fixed order; the writer must still treat it as a dict, and it returns
    // as a QVariantMap.
    QVariantHash hash{{QStringLiteral("b"), 2}, {QStringLiteral("a"), QStringLiteral("x")}};
    // Written and expected differ where XML cannot carry the C++ type. Integers come back as
    // qint64 if they fit, so an unsigned 7 turns signed while 2^63 stays quint64. Milliseconds are
    // cut, not rounded: 56.999 seconds reads as 56. A real of 1.0 must stay a real and not turn
    // into an integer.
    const std::vector<Case> cases = {
        {"plain string", QStringLiteral("hello"), QStringLiteral("hello")},
        {"empty string", QString(), QString()},
        {"markup characters", QStringLiteral("<a href=\"x\">&amp;</a> ]]>"),
         QStringLiteral("<a href=\"x\">&amp;</a> ]]>")},
        {"line ends and tabs kept exactly", QStringLiteral("a\r\nb\rc\n\td  "), QStringLiteral("a\r\nb\rc\n\td  ")},
        {"outside the basic plane", QStringLiteral("😀 日本 Grüße"), QStringLiteral("😀 日本 Grüße")},
        {"only whitespace", QStringLiteral(" \n\t "), QStringLiteral(" \n\t ")},
        {"int", 42, qint64(42)},
        {"zero", 0, qint64(0)},
        {"short", QVariant::fromValue<short>(-5), qint64(-5)},
        {"uchar", QVariant::fromValue<uchar>(200), qint64(200)},
        {"uint above int", 4000000000u, qint64(4000000000)},
        {"int64 min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"int64 max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
        {"2^63 as unsigned", quint64(1) << 63, quint64(1) << 63},
        {"uint64 max", std::numeric_limits<quint64>::max(), std::numeric_limits<quint64>::max()},
        {"small unsigned reads as signed", quint64(7), qint64(7)},
        {"true", true, true},
        {"false", false, false},
        {"real", 0.1, 0.1},
        {"real integral", 1.0, 1.0},
        {"real huge", 1e300, 1e300},
        {"real subnormal", 5e-324, 5e-324},
        {"real negative zero", -0.0, -0.0},
        {"float", 0.5f, 0.5},
        {"nan", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
        {"inf", std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
        {"date", utc(2024, 2, 29, 12, 34, 56), utc(2024, 2, 29, 12, 34, 56)},
        {"date milliseconds cut", utc(2024, 2, 29, 12, 34, 56, 999), utc(2024, 2, 29, 12, 34, 56)},
        {"date in another zone", plusTwo, utc(2023, 7, 1, 8, 0, 0)},
        {"first date", utc(1, 1, 1, 0, 0, 0), utc(1, 1, 1, 0, 0, 0)},
        {"last date", utc(9999, 12, 31, 23, 59, 59), utc(9999, 12, 31, 23, 59, 59)},
        {"empty data", QByteArray(), QByteArray()},
        {"all byte values", allBytes(), allBytes()},
        {"data over many lines", allBytes().repeated(9), allBytes().repeated(9)},
        {"empty dict", QVariantMap{}, QVariantMap{}},
        {"empty array", QVariantList{}, QVariantList{}},
        {"hash is a dict", hash,
         QVariantMap{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), qint64(2)}}},
        {"string list is an array", QStringList{QStringLiteral("a"), QString()},
         QVariantList{QStringLiteral("a"), QString()}},
        {"odd keys", QVariantMap{{QString(), 1}, {QStringLiteral("<&>\r"), 2}, {QStringLiteral("ключ"), 3}},
         QVariantMap{
             {QString(), qint64(1)}, {QStringLiteral("<&>\r"), qint64(2)}, {QStringLiteral("ключ"), qint64(3)}}},
        {"mixed nesting", QVariantList{QVariantMap{{QStringLiteral("x"), QVariantList{true, QVariantMap{}}}}},
         QVariantList{QVariantMap{{QStringLiteral("x"), QVariantList{true, QVariantMap{}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string want = describe(c.expected);
        const QVariant roots[] = {c.written, QVariantMap{{QStringLiteral("k"), c.written}},
                                  QVariantList{c.written, c.written}};
        // The expected texts for the three positions, in the same order as roots.
        const std::string expectedBack[] = {want, "dict{k: " + want + "}", "array[" + want + ", " + want + "]"};
        for (int i = 0; i < 3; ++i) {
            QByteArray xml;
            QString error;
            ASSERT_TRUE(CPropertyList::toXml(roots[i], xml, &error)) << error.toStdString();
            // The short form of toXml has to give the same bytes as the one that reports errors.
            EXPECT_EQ(xml, CPropertyList::toXml(roots[i]));
            QVariant back;
            ASSERT_TRUE(CPropertyList::fromXml(xml, back, &error)) << error.toStdString() << "\n" << xml.toStdString();
            EXPECT_EQ(describe(back), expectedBack[i]);
        }
    }
}

// Takes the sample through a real file and compares it with the sample after the type changes a
// round trip brings.
TEST(CPropertyListTest, FilesRoundTripThroughWriteAndRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Docs.bifx"));
    ASSERT_TRUE(CPropertyList::writeFile(path, richDict()));
    QVariant back;
    QString error;
    ASSERT_TRUE(CPropertyList::readFile(path, back, &error)) << error.toStdString();
    // The file holds exactly what toXml returns, with nothing added by writeFile.
    EXPECT_EQ(readBytes(path), CPropertyList::toXml(richDict()));
    QVariantMap expected = richDict();
    expected[QStringLiteral("Int")] = qint64(42);
    // 4294967295 is the largest 32-bit unsigned value and fits qint64, so it returns signed.
    expected[QStringLiteral("U32")] = qint64(4294967295u);
    expected[QStringLiteral("Date")] = utc(2024, 2, 29, 12, 34, 56);
    // toMap() gives a copy, so the changed options have to be stored back into expected below.
    QVariantMap options = expected.value(QStringLiteral("Options")).toMap();
    options[QStringLiteral("BackupSizeLimit")] = qint64(5000000000);
    expected[QStringLiteral("Options")] = options;
    expected[QStringLiteral("List")] = QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}};
    EXPECT_EQ(describe(back), describe(expected));
}

// Fixes the output byte for byte. Keys appear sorted although "b" is listed first, children of the
// root dict are indented by one tab, and an empty dict becomes a single tag. The three bytes 00 01
// 02 split into the six-bit groups 0, 0, 4, 2, which base64 spells AAEC.
TEST(CPropertyListTest, WritesTheUsualLayout) {
    const QVariantMap root{
        {QStringLiteral("b"), QVariantList{true, 3}},
        {QStringLiteral("a"), QVariantMap{{QStringLiteral("when"), utc(2020, 1, 2, 3, 4, 5)}}},
        {QStringLiteral("c"), QByteArray("\x00\x01\x02", 3)},
        {QStringLiteral("d"), QVariantMap{}},
        {QStringLiteral("e"), 1.5},
        {QStringLiteral("f"), QStringLiteral("x&y")},
    };
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>a</key>\n"
        "\t<dict>\n"
        "\t\t<key>when</key>\n"
        "\t\t<date>2020-01-02T03:04:05Z</date>\n"
        "\t</dict>\n"
        "\t<key>b</key>\n"
        "\t<array>\n"
        "\t\t<true/>\n"
        "\t\t<integer>3</integer>\n"
        "\t</array>\n"
        "\t<key>c</key>\n"
        "\t<data>\n"
        "\tAAEC\n"
        "\t</data>\n"
        "\t<key>d</key>\n"
        "\t<dict/>\n"
        "\t<key>e</key>\n"
        "\t<real>1.5</real>\n"
        "\t<key>f</key>\n"
        "\t<string>x&amp;y</string>\n"
        "</dict>\n"
        "</plist>\n";
    EXPECT_EQ(CPropertyList::toXml(root).toStdString(), expected.toStdString());
}

// ---------------------------------------------------------- unwritable ---

TEST(CPropertyListTest, RefusesValuesXmlCannotCarryAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        QVariant value;
        // Part of the expected message, compared without regard to case in this test.
        const char* messagePart;
    };
    // XML 1.0 has no way to hold these characters, not even as references, and an unpaired
    // surrogate is no character at all. The date format has four digits for the year, so 10000
    // does not fit. The last row expects the path Options/Name in the message, to lead the user to
    // the bad value.
    const std::vector<Case> cases = {
        {"control character in a string", QStringLiteral("a\x01z"), "U+0001"},
        {"NUL in a string", QString(QChar(0)), "U+0000"},
        {"control character in a key", QVariantMap{{QStringLiteral("k\x1b"), 1}}, "U+001b"},
        {"noncharacter U+FFFF", QString(QChar(0xFFFF)), "U+ffff"},
        {"unpaired high surrogate", QString(QChar(0xD83D)) + QStringLiteral("x"), "surrogate"},
        {"unpaired low surrogate", QString(QChar(0xDE00)), "surrogate"},
        {"invalid date", QDateTime(), "invalid date"},
        {"date after 9999", utc(10000, 1, 1, 0, 0, 0), "9999"},
        {"no value", QVariant(), "empty value"},
        {"unsupported type", QUrl(QStringLiteral("file:///x")), "QUrl"},
        {"nested deeper than the limit", nestedArrays(CPropertyList::kMaxDepth + 1), "nested deeper"},
        {"bad value deep inside",
         QVariantMap{{QStringLiteral("Options"), QVariantMap{{QStringLiteral("Name"), QStringLiteral("\x07")}}}},
         "Options/Name"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("prefs.plist"));
    // A good file is in place before the failing writes, so that damage to it can be seen.
    const QByteArray old = CPropertyList::toXml(QVariantMap{{QStringLiteral("old"), true}});
    ASSERT_TRUE(writeBytes(path, old));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray xml;
        QString error;
        EXPECT_FALSE(CPropertyList::toXml(c.value, xml, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.messagePart), Qt::CaseInsensitive)) << error.toStdString();
        // The short form has no error argument; its sign of failure is an empty result.
        EXPECT_TRUE(CPropertyList::toXml(c.value).isEmpty());
        // The value is wrapped in a dict here, as files usually hold one, so it is also refused
        // one level further down.
        EXPECT_FALSE(CPropertyList::writeFile(path, QVariantMap{{QStringLiteral("v"), c.value}}));
        // A refused write leaves the earlier file as it was, byte for byte.
        EXPECT_EQ(readBytes(path), old);
    }
    // Looked at once after all cases, so a temporary file left behind by any of them would show.
    EXPECT_EQ(entries(dir.path()), "prefs.plist");
}

// Writer and reader must agree on the limit, or the program could write a file that it cannot read
// back. Exactly kMaxDepth levels pass both ways, and one more is refused.
TEST(CPropertyListTest, DepthLimitIsTheSameForWriterAndReader) {
    const QVariant deepest = nestedArrays(CPropertyList::kMaxDepth);
    QByteArray xml;
    QString error;
    ASSERT_TRUE(CPropertyList::toXml(deepest, xml, &error)) << error.toStdString();
    EXPECT_EQ(describe(parse(xml)), describe(deepest));

    // The writer refuses such a value, so the document is put together as text to reach the
    // reader.
    const QByteArray tooDeep = plist(QByteArray("<array>").repeated(CPropertyList::kMaxDepth + 1) +
                                     QByteArray("</array>").repeated(CPropertyList::kMaxDepth + 1));
    QVariant root;
    EXPECT_FALSE(CPropertyList::fromXml(tooDeep, root, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nested deeper than 512"))) << error.toStdString();
}

// ---------------------------------------------------------------- reading ---

TEST(CPropertyListTest, ReadsWhatOtherWritersProduce) {
    struct Case {
        const char* name;
        QByteArray xml;
        QVariant expected;
    };
    // Rules worth knowing: a literal CR LF reads as one line feed, while the reference &#13; stays
    // a CR. Integers may be hexadecimal, so 0x1F gives 16 + 15 = 31. A real too small for a double
    // becomes 0. Base64 may lack padding: "AA" holds 12 bits, enough for one byte. Date parts left
    // out take their lowest value, so 2024Z is midnight on 1 January.
    const std::vector<Case> cases = {
        {"no declaration, no DOCTYPE, no version", "<plist><string>x</string></plist>", QStringLiteral("x")},
        {"empty string element", plist("<string/>"), QString()},
        {"empty containers", plist("<array><dict/><array/><dict></dict><array>\n</array></array>"),
         QVariantList{QVariantMap{}, QVariantList{}, QVariantMap{}, QVariantList{}}},
        {"comments and processing instructions everywhere",
         "<?xml version=\"1.0\"?><!-- a --><plist version=\"1.0\"><!-- b --><dict><!-- c --><key>k<!-- d --></key><?pi "
         "x?>"
         "<integer><!-- e -->5</integer></dict><!-- f --></plist><!-- g -->\n",
         QVariantMap{{QStringLiteral("k"), qint64(5)}}},
        {"whitespace around numbers and dates",
         plist("<array><integer> -12\n</integer><real>\t2.5 </real><date>\n2001-01-01T00:00:00Z\n</date></array>"),
         QVariantList{qint64(-12), 2.5, utc(2001, 1, 1, 0, 0, 0)}},
        {"string whitespace is kept", plist("<string>\n  two  \n</string>"), QStringLiteral("\n  two  \n")},
        {"character references and CDATA",
         plist("<string>&#x1F600;&#13;&lt;<![CDATA[<&>]]>&amp;&gt;&apos;&quot;</string>"),
         QStringLiteral("😀\r<<&>&>'\"")},
        {"CR LF in a document is a line feed", "<plist><string>a\r\nb\rc</string></plist>", QStringLiteral("a\nb\nc")},
        {"integer extremes and signs",
         plist("<array><integer>18446744073709551615</integer><integer>-9223372036854775808</integer>"
               "<integer>+3</integer><integer>-0</integer><integer>0x1F</integer><integer>007</integer></array>"),
         QVariantList{std::numeric_limits<quint64>::max(), std::numeric_limits<qint64>::min(), qint64(3), qint64(0),
                      qint64(31), qint64(7)}},
        {"reals as other writers spell them",
         plist("<array><real>1</real><real>-.5</real><real>1E+3</real><real>2.e-2</real><real>NaN</real>"
               "<real>-Infinity</real><real>1e-400</real></array>"),
         QVariantList{1.0, -0.5, 1000.0, 0.02, std::numeric_limits<double>::quiet_NaN(),
                      -std::numeric_limits<double>::infinity(), 0.0}},
        {"base64 with line breaks, indentation and no padding",
         plist("<array><data>\n\t\tAAEC\n\tAwQF\r\n BgcI\n</data><data>AA</data><data></data><data>\n</data></array>"),
         QVariantList{QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9), QByteArray(1, '\0'), QByteArray(),
                      QByteArray()}},
        {"dates with smaller units left out",
         plist("<array><date>2024Z</date><date>2024-05Z</date><date>2024-05-06Z</date><date>2024-05-06T07Z</date>"
               "<date>2024-05-06T07:08Z</date></array>"),
         QVariantList{utc(2024, 1, 1, 0, 0, 0), utc(2024, 5, 1, 0, 0, 0), utc(2024, 5, 6, 0, 0, 0),
                      utc(2024, 5, 6, 7, 0, 0), utc(2024, 5, 6, 7, 8, 0)}},
        {"leap day", plist("<date>2000-02-29T23:59:59Z</date>"), utc(2000, 2, 29, 23, 59, 59)},
        {"true and false written out long", plist("<array><true></true><false> </false></array>"),
         QVariantList{true, false}},
        {"a repeated key keeps the last value",
         plist("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"),
         QVariantMap{{QStringLiteral("a"), qint64(2)}}},
        {"attributes are ignored", plist("<dict id=\"1\"><key x=\"y\">a</key><string z=\"\">b</string></dict>"),
         QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}}},
        // The reader takes any root value; info files and preference domains
        // additionally need a dict and check that themselves.
        {"array root", plist("<array><string>a</string></array>"), QVariantList{QStringLiteral("a")}},
        {"UTF-16 document",
         QByteArray("\xff\xfe", 2) +
             QByteArray::fromRawData(reinterpret_cast<const char*>(u"<plist><string>é</string></plist>"),
                                     sizeof(u"<plist><string>é</string></plist>") - 2),
         QStringLiteral("é")},
        {"ISO-8859-1 declared",
         QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xe9</string></plist>"),
         QStringLiteral("é")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the reader refuses a document, parse() hands back the message as a string, so the
        // mismatch printed here tells the reason.
        EXPECT_EQ(describe(parse(c.xml)), describe(c.expected));
    }
}

// Each document must be refused with a message, and the caller's variable must stay as it was.
// Where the table has an empty message part, the wording comes down to the XML parser and any text
// will do.
TEST(CPropertyListTest, DamagedOrHostileInputIsRefusedWithAMessage) {
    struct Case {
        const char* name;
        QByteArray xml;
        const char* messagePart;
    };
    // Every entity stands for ten of the one before, so l9 would grow to 10^9 times "lol", about
    // three billion characters, from a document of a few lines. The expected message shows that it
    // is the declaration that is refused, not the expanded text.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + ("&l" + QByteArray::number(i - 1) + ";").repeated(10) +
                  "\">\n";
    laughs += "]>\n<plist version=\"1.0\"><string>&l9;</string></plist>\n";
    // The same growth through parameter entities, which are used within the DTD itself; the
    // general entity x at the end would carry the result into the document.
    QByteArray parameterLaughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY % p0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        parameterLaughs += "<!ENTITY % p" + QByteArray::number(i) + " \"" +
                           ("%p" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    parameterLaughs += "<!ENTITY x \"%p9;\">\n]>\n<plist><string>&x;</string></plist>\n";
    // Far beyond the depth limit. A reader that recursed without checking would run out of stack
    // here instead of returning an error.
    const int deep = 100000;

    // Numbers sit just past the edge: 18446744073709551616 is 2^64, one above the largest quint64.
    // A real that overflows is refused, unlike one that underflows. In "AAECA" the first four
    // characters give three bytes and the fifth holds six bits, less than a byte, so the text is
    // not base64.
    const std::vector<Case> cases = {
        {"empty", "", "empty"},
        {"only whitespace", " \n\t\r\n", "empty"},
        {"not XML", "hello, world", ""},
        {"binary property list", QByteArray("bplist00\xd1\x01\x02", 11), ""},
        {"JSON", "{\"a\": 1}", ""},
        {"truncated inside an element", plist("<dict><key>a</key><string>abc").left(150), ""},
        {"truncated before the end tag", "<plist><string>a</string>", "end of document"},
        {"mismatched tags", plist("<dict><key>a</key><string>b</dict></string>"), ""},
        {"two root elements", "<plist><true/></plist><plist><true/></plist>", ""},
        {"root is not plist", "<dict><key>a</key><true/></dict>", "not <plist>"},
        {"no root element", "<?xml version=\"1.0\"?><!-- nothing -->", ""},
        {"unknown version", "<plist version=\"2.0\"><true/></plist>", "version"},
        {"empty plist", plist(""), "holds no value"},
        {"two values in plist", plist("<true/><false/>"), "more than one value"},
        {"key without value at the end", plist("<dict><key>a</key></dict>"), "key \"a\" has no value"},
        {"key followed by key", plist("<dict><key>a</key><key>b</key><true/></dict>"), "key \"a\" has no value"},
        {"value without key", plist("<dict><string>x</string></dict>"), "without a <key>"},
        {"key in an array", plist("<array><key>a</key></array>"), "outside a <dict>"},
        {"key as the root value", plist("<key>a</key>"), "outside a <dict>"},
        {"unknown element", plist("<dict><key>a</key><uid>1</uid></dict>"), "unknown element <uid>"},
        {"namespaced element", plist("<p:dict xmlns:p=\"urn:x\"/>"), "unknown element"},
        {"text in a dict", plist("<dict>stray<key>a</key><true/></dict>"), "unexpected text"},
        {"text in plist", "<plist>x<true/></plist>", "unexpected text"},
        {"element inside a string", plist("<string>a<b/>c</string>"), "element <b> inside <string>"},
        {"content in true", plist("<true>yes</true>"), "with content"},
        {"integer above 2^64-1", plist("<integer>18446744073709551616</integer>"), "out of range"},
        {"integer below -2^63", plist("<integer>-9223372036854775809</integer>"), "out of range"},
        {"integer with letters", plist("<integer>12a</integer>"), "not a number"},
        {"integer with a fraction", plist("<integer>1.5</integer>"), "not a number"},
        {"empty integer", plist("<integer/>"), "without digits"},
        {"bare sign", plist("<integer>-</integer>"), "without digits"},
        {"real with two points", plist("<real>1.2.3</real>"), "not a number"},
        {"real with a comma", plist("<real>1,5</real>"), "not a number"},
        {"empty real", plist("<real></real>"), "not a number"},
        {"real overflowing", plist("<real>1e999</real>"), "out of range"},
        {"month 13", plist("<date>2024-13-01T00:00:00Z</date>"), "not a date"},
        {"30 February", plist("<date>2024-02-30T00:00:00Z</date>"), "not a date"},
        {"hour 24", plist("<date>2024-01-01T24:00:00Z</date>"), "not a date"},
        {"leap second", plist("<date>2016-12-31T23:59:60Z</date>"), "not a date"},
        {"year 0", plist("<date>0000-01-01T00:00:00Z</date>"), "not a date"},
        {"date without Z", plist("<date>2024-01-01T00:00:00</date>"), "not a date"},
        {"date with fraction", plist("<date>2024-01-01T00:00:00.5Z</date>"), "not a date"},
        {"date with offset", plist("<date>2024-01-01T00:00:00+01:00</date>"), "not a date"},
        {"date with a space", plist("<date>2024-01-01 00:00:00Z</date>"), "not a date"},
        {"empty date", plist("<date/>"), "not a date"},
        {"data not base64", plist("<data>!!!!</data>"), "not base64"},
        {"data of one stray character", plist("<data>AAECA</data>"), "not base64"},
        {"data not ASCII", plist("<data>AAé=</data>"), "not base64"},
        {"entity expansion (billion laughs)", laughs, "entity declarations"},
        {"parameter entity expansion", parameterLaughs, ""},
        {"external entity",
         "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
         "entity declarations"},
        {"undeclared entity with external DTD", plist("<string>&nbsp;</string>"), "entity"},
        {"undeclared entity", "<plist><string>&nbsp;</string></plist>", "nbsp"},
        {"deep nesting", plist(QByteArray("<array>").repeated(deep) + QByteArray("</array>").repeated(deep)),
         "nested deeper"},
        {"deep nesting of dicts",
         plist(QByteArray("<dict><key>k</key>").repeated(deep) + "<true/>" + QByteArray("</dict>").repeated(deep)),
         "nested deeper"},
        {"deep nesting of unknown elements",
         plist(QByteArray("<x>").repeated(deep) + QByteArray("</x>").repeated(deep)), "unknown element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recognisable start value, so that a reader which clears or partly fills its output
        // before failing is caught.
        QVariant root = QStringLiteral("untouched");
        QString error;
        EXPECT_FALSE(CPropertyList::fromXml(c.xml, root, &error));
        // Needed beside the next check, because an empty message part is contained in any text,
        // even an empty one.
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.messagePart))) << error.toStdString();
        EXPECT_EQ(root, QVariant(QStringLiteral("untouched")));
        EXPECT_FALSE(CPropertyList::fromXml(c.xml, root));  // no message wanted
    }
}

// Cuts the sample document after every possible number of bytes, so that a half-written or
// half-copied file cannot be taken for a complete one, wherever it breaks off.
TEST(CPropertyListTest, EveryTruncationOfADocumentIsRefused) {
    const QByteArray xml = CPropertyList::toXml(richDict());
    // The end of the closing tag; sizeof counts the terminating NUL, hence the minus one. The line
    // feed after it is left out, as a document without it is already complete.
    const qsizetype complete = xml.lastIndexOf("</plist>") + qsizetype(sizeof("</plist>") - 1);
    QVariant root;
    // Starts at 0, the empty document, and stops one byte short of the full one, where the last
    // ">" is missing. The assertion ends the test at the first length accepted.
    for (qsizetype n = 0; n < complete; ++n)
        ASSERT_FALSE(CPropertyList::fromXml(xml.left(n), root)) << "accepted the first " << n << " bytes";
    QString error;
    EXPECT_TRUE(CPropertyList::fromXml(xml.left(complete), root, &error)) << error.toStdString();
}

// A reader that needs only part of a document skips one key of the root
// dict: its value is left out, but still has to be well-formed XML. The
// same key deeper down is read as usual.
TEST(CPropertyListTest, ASkippedKeyOfTheRootDictIsCheckedButNotRead) {
    // Carries the skipped name one level down, to show that the rule applies to the root dict
    // alone.
    const QVariantMap nested{{QStringLiteral("SubItems"), QStringLiteral("kept")}};
    // Integers are given as qint64 from the start, so the document can serve as the expected
    // result without type changes. Keys are written in sorted order, which puts SubItems between
    // Nested and Z.
    const QVariantMap document{{QStringLiteral("A"), qint64(1)},
                               {QStringLiteral("Nested"), nested},
                               {QStringLiteral("SubItems"), richDict()},
                               {QStringLiteral("Z"), QStringLiteral("z")}};
    const QByteArray xml = CPropertyList::toXml(document);
    QVariant root;
    QString error;
    ASSERT_TRUE(CPropertyList::fromXml(xml, root, &error, u"SubItems")) << error.toStdString();
    // Removes the key from the root only; the SubItems entry within Nested stays and has to be
    // read.
    QVariantMap expected = document;
    expected.remove(QStringLiteral("SubItems"));
    EXPECT_EQ(describe(root), describe(expected));

    // Damage inside the skipped value is still found.
    const qsizetype inside = xml.indexOf("<key>SubItems</key>") + 40;
    // The key element is 19 characters long, so 40 bytes from its start is 21 past its end, which
    // is within the skipped dict.
    QByteArray broken = xml;
    broken.insert(inside, "<string>unclosed");
    EXPECT_FALSE(CPropertyList::fromXml(broken, root, &error, u"SubItems"));
    // Two cuts: one in the middle of the skipped value, and one right before its closing tag,
    // found as the last </dict> ahead of the key Z.
    for (const qsizetype cut : {inside, xml.lastIndexOf("</dict>", xml.indexOf("<key>Z</key>"))})
        EXPECT_FALSE(CPropertyList::fromXml(xml.left(cut), root, &error, u"SubItems")) << cut;
}

// One byte above the limit tests the comparison itself, and four gigabytes tests that a size
// beyond 32 bits is not cut short.
TEST(CPropertyListTest, SizeLimitRefusesHugeFilesWithoutReadingThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        qint64 size;
        const char* messagePart;
    };
    // Sparse files: the reader must look at the size, not read gigabytes.
    const std::vector<Case> cases = {
        {"one byte over the limit", CPropertyList::kMaxInputBytes + 1, "larger than"},
        {"four gigabytes", qint64(4) << 30, "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("huge.plist"));
        QFile f(path);
        // Both cases use the same file name, so truncating discards what the previous case left.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.write("<plist><string>"));
        // Growing a file this way writes no data: the added range reads as zeros and takes up
        // little or no disk space on file systems that support holes.
        ASSERT_TRUE(f.resize(c.size));
        // Closed before reading, so that nothing is still waiting in the buffer.
        f.close();
        QVariant root;
        QString error;
        EXPECT_FALSE(CPropertyList::readFile(path, root, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.messagePart))) << error.toStdString();
        // The message names the file, since the caller may be reading several.
        EXPECT_TRUE(error.contains(path));
    }
}

// Sixteen million characters in one string must pass. The ampersand in the middle has to be
// escaped, which may split the text into pieces for the reader, and the line feed at the end must
// not be trimmed.
TEST(CPropertyListTest, LargeStringWithinTheLimitReadsBack) {
    QString big(16 * 1024 * 1024, QChar(u'x'));
    big[12345] = u'&';
    big[big.size() - 1] = u'\n';
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.plist"));
    ASSERT_TRUE(CPropertyList::writeFile(path, QVariantMap{{QStringLiteral("s"), big}}));
    QVariant root;
    QString error;
    ASSERT_TRUE(CPropertyList::readFile(path, root, &error)) << error.toStdString();
    // Compared with == inside EXPECT_TRUE on purpose of size: EXPECT_EQ would print both strings
    // on failure.
    EXPECT_TRUE(root.toMap().value(QStringLiteral("s")).toString() == big);
}

// Three ways to fail: no such file, a folder in place of a file, and a file whose content is no
// valid property list. All three have to report in the same form.
TEST(CPropertyListTest, ReadFileReportsMissingAndUnreadableFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString damaged = dir.filePath(QStringLiteral("damaged.plist"));
    ASSERT_TRUE(writeBytes(damaged, "<plist><dict><key>a</key></dict></plist>"));
    for (const QString& path : {dir.filePath(QStringLiteral("missing.plist")), dir.path(), damaged}) {
        SCOPED_TRACE(path.toStdString());
        QVariant root;
        QString error;
        EXPECT_FALSE(CPropertyList::readFile(path, root, &error));
        // Parse errors get the path in front too, not just errors from opening the file.
        EXPECT_TRUE(error.startsWith(path + QStringLiteral(": "))) << error.toStdString();
        // The variable started out invalid and must still be so, with nothing read stored in it.
        EXPECT_FALSE(root.isValid());
    }
}

// ------------------------------------------------------------ plistlib ---

TEST(CPropertyListTest, PlistlibLoadsWhatWeWrite) {
    // Lets an independent reader judge the output, since a mistake shared by our writer and reader
    // would go unnoticed in a round trip. The script lists the sample's values again in Python and
    // reports each difference with its path.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Docs.bifx"));
    ASSERT_TRUE(CPropertyList::writeFile(path, richDict()));

    // Exact types matter: True == 1 in Python, so bool and int are told apart.
    const QString script = QStringLiteral(R"PY(
import math, plistlib, sys
from datetime import datetime, timezone

with open(sys.argv[1], "rb") as f:
    got = plistlib.load(f)

expected = {
    "Name": "Docs <&> \"quoted\" 'single' ]]> Grüße 日本 😀",
    "LineEnds": "a\r\nb\rc\nd\te",
    "Empty": "",
    "Int": 42,
    "Negative": -7,
    "Min": -2**63,
    "Max": 2**63 - 1,
    "BigUnsigned": 2**64 - 1,
    "U32": 4294967295,
    "Yes": True,
    "No": False,
    "Real": 0.1,
    "Infinity": math.inf,
    "Date": datetime(2024, 2, 29, 12, 34, 56),
    "Data": bytes(range(256)),
    "Options": {"UseCompression": True, "BackupSizeLimit": 5000000000,
                "SubItems": {"a": {"Path": "/a"}}},
    "List": [1, "two", [], {}],
    "EmptyDict": {},
    "EmptyList": [],
}

problems = []
def check(path, want, have):
    if type(want) is not type(have):
        problems.append(f"{path}: {type(have).__name__} {have!r}, wanted {type(want).__name__} {want!r}")
    elif isinstance(want, dict):
        if sorted(want) != sorted(have):
            problems.append(f"{path}: keys {sorted(have)}, wanted {sorted(want)}")
        for k in want:
            if k in have:
                check(f"{path}/{k}", want[k], have[k])
    elif isinstance(want, list):
        if len(want) != len(have):
            problems.append(f"{path}: {len(have)} items, wanted {len(want)}")
        for i, (w, h) in enumerate(zip(want, have)):
            check(f"{path}/{i}", w, h)
    elif isinstance(want, datetime):
        if have.tzinfo not in (None, timezone.utc) or have.replace(tzinfo=None) != want or have.microsecond:
            problems.append(f"{path}: {have!r}, wanted {want!r} in UTC")
    elif want != have:
        problems.append(f"{path}: {have!r}, wanted {want!r}")

check("", expected, got)
print("\n".join(problems) if problems else "ok")
sys.exit(1 if problems else 0)
)PY");
    const PythonResult result = runPython(script, {path});
    // A missing interpreter says nothing about the code, so the test is skipped, not failed.
    if (!result.found)
        GTEST_SKIP() << "python3 is not available";
    // Has to come before the exit code is looked at, which is not valid for a process that did not
    // finish.
    ASSERT_TRUE(result.ran) << "python3 did not finish";
    EXPECT_EQ(result.exitCode, 0) << result.report();
    // print() ends its text with a line feed, hence trimmed().
    EXPECT_EQ(result.output.trimmed().toStdString(), "ok") << result.errors.toStdString();
}

// The opposite direction: plistlib writes and our reader has to return each value with its exact
// type.
TEST(CPropertyListTest, ReadsWhatPlistlibWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fromPython.plist"));
    // Keys in insertion order rather than sorted, keys this program does not
    // know, and values at the edges of every type.
    const QString script = QStringLiteral(R"PY(
import plistlib, sys
from datetime import datetime

deep = []
for _ in range(60):
    deep = [deep]

value = {
    "zeta": 1,
    "Name": "Docs",
    "Alpha": "x",
    "": "empty key",
    "ключ": "unicode key",
    "UnknownKey": {"Nested": [True, False, {"Deeper": b"\x00\xff"}], "Other": 1.5},
    "Options": {"UseCompression": True, "BackupSizeLimit": 2**64 - 1, "BackupMethod": 2},
    "Strings": ["", "  spaces  ", "<&>]]>", "tab\tnl\n", "😀 日本"],
    "Ints": [0, -1, -2**63, 2**63 - 1, 2**63, 2**64 - 1],
    "Reals": [0.1, -0.0, 1e-310, 1e+100, float("inf"), float("-inf"), float("nan"), 3.0],
    "Dates": [datetime(1, 1, 1), datetime(1970, 1, 1), datetime(9999, 12, 31, 23, 59, 59)],
    "Data": [b"", bytes(range(256)) * 3],
    "Deep": deep,
    "EmptyDict": {},
}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=False)
)PY");
    const PythonResult result = runPython(script, {path});
    if (!result.found)
        GTEST_SKIP() << "python3 is not available";
    ASSERT_TRUE(result.ran) << "python3 did not finish";
    // Stops here if the script failed, because there would be no complete file to read.
    ASSERT_EQ(result.exitCode, 0) << result.report();

    // Repeats the loop of the script: 60 wraps around an empty list make 61 levels, well within
    // the reader's limit of 512.
    QVariant deep = QVariantList{};
    for (int i = 0; i < 60; ++i)
        deep = QVariantList{deep};
    const double inf = std::numeric_limits<double>::infinity();
    // The order of keys in the file is lost in a QVariantMap, so listing them in the script's
    // order is merely for reading. Among the integers, 2^63 - 1 is the last that comes back
    // signed; 2^63 and above return as quint64. The real 1e-310 is subnormal and must not collapse
    // to zero.
    const QVariantMap expected{
        {QStringLiteral("zeta"), qint64(1)},
        {QStringLiteral("Name"), QStringLiteral("Docs")},
        {QStringLiteral("Alpha"), QStringLiteral("x")},
        {QString(), QStringLiteral("empty key")},
        {QStringLiteral("ключ"), QStringLiteral("unicode key")},
        {QStringLiteral("UnknownKey"),
         QVariantMap{{QStringLiteral("Nested"),
                      QVariantList{true, false, QVariantMap{{QStringLiteral("Deeper"), QByteArray("\x00\xff", 2)}}}},
                     {QStringLiteral("Other"), 1.5}}},
        {QStringLiteral("Options"),
         QVariantMap{{QStringLiteral("UseCompression"), true},
                     {QStringLiteral("BackupSizeLimit"), std::numeric_limits<quint64>::max()},
                     {QStringLiteral("BackupMethod"), qint64(2)}}},
        {QStringLiteral("Strings"), QVariantList{QString(), QStringLiteral("  spaces  "), QStringLiteral("<&>]]>"),
                                                 QStringLiteral("tab\tnl\n"), QStringLiteral("😀 日本")}},
        {QStringLiteral("Ints"),
         QVariantList{qint64(0), qint64(-1), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                      quint64(1) << 63, std::numeric_limits<quint64>::max()}},
        {QStringLiteral("Reals"),
         QVariantList{0.1, -0.0, 1e-310, 1e+100, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 3.0}},
        {QStringLiteral("Dates"),
         QVariantList{utc(1, 1, 1, 0, 0, 0), utc(1970, 1, 1, 0, 0, 0), utc(9999, 12, 31, 23, 59, 59)}},
        {QStringLiteral("Data"), QVariantList{QByteArray(), allBytes().repeated(3)}},
        {QStringLiteral("Deep"), deep},
        {QStringLiteral("EmptyDict"), QVariantMap{}},
    };
    QVariant root;
    QString error;
    ASSERT_TRUE(CPropertyList::readFile(path, root, &error)) << error.toStdString();
    EXPECT_EQ(describe(root), describe(expected));
}

// ------------------------------------------------------- atomic writing ---

namespace {

// Runs f with the file-system identity of an ordinary user when the tests run
// as root, who would otherwise write into read-only folders. The fsuid is per
// thread, so the rest of the process keeps its rights. Returns false when the
// identity cannot be changed.
template <typename F>
bool asOrdinaryUser(F f) {
    // Permissions already apply to an ordinary user, so f runs directly on the calling thread.
    if (geteuid() != 0) {
        f();
        return true;
    }
    bool changed = false;
    std::thread worker([&] {
        setfsgid(65534);
        setfsuid(65534);
        // setfsuid reports no errors; it returns the previous value. Calling it with the invalid
        // id -1 changes nothing and so reads back the current id, which tells whether the call
        // before it worked.
        changed = setfsuid(uid_t(-1)) == 65534;
        if (changed)
            f();
    });
    // Joining first makes it valid to read changed, and keeps the caller's variables alive for as
    // long as f uses them.
    worker.join();
    return changed;
}

}  // namespace

// Makes the same write in a read-only and in a writable folder. The second is the control: without
// it, a write that fails for some other reason would look like success here.
TEST(CPropertyListTest, WriteIntoAReadOnlyFolderFailsAndKeepsTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A QTemporaryDir is open to its owner alone. When the write runs under another identity, that
    // user needs read and search rights here to reach the folders inside.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString readOnly = dir.filePath(QStringLiteral("ro"));
    const QString writable = dir.filePath(QStringLiteral("rw"));
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_TRUE(QDir().mkdir(writable));
    const QString path = readOnly + QStringLiteral("/Docs.bifx");
    const QByteArray old =
        "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Name</key><string>old</string></dict></plist>\n";
    // The old file has to be in place before the write permission is taken from the folder.
    ASSERT_TRUE(writeBytes(path, old));
    const auto rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(readOnly, rx));
    // The write right for others matters when the tests run as root, because the borrowed identity
    // does not own the folder.
    ASSERT_TRUE(QFile::setPermissions(writable, rx | QFileDevice::WriteOwner | QFileDevice::WriteOther));

    // Both start as the opposite of what is expected, so the checks fail if the lambda does not
    // set them.
    bool intoReadOnly = true;
    bool intoWritable = false;
    QString error;
    const bool ran = asOrdinaryUser([&] {
        intoReadOnly = CPropertyList::writeFile(path, richDict(), &error);
        intoWritable = CPropertyList::writeFile(writable + QStringLiteral("/Docs.bifx"), richDict());
    });
    // Done before the skip and the checks, so that the temporary folder can be removed however the
    // test ends.
    QFile::setPermissions(readOnly, rx | QFileDevice::WriteOwner);
    if (!ran)
        GTEST_SKIP() << "running as root and cannot take an ordinary user's file-system identity";
    EXPECT_TRUE(intoWritable) << "the same write works where it is allowed";
    EXPECT_FALSE(intoReadOnly);
    EXPECT_TRUE(error.startsWith(path)) << error.toStdString();
    EXPECT_EQ(readBytes(path), old);
    // The listing includes hidden names, so a temporary file that stayed behind would appear next
    // to Docs.bifx.
    EXPECT_EQ(entries(readOnly), "Docs.bifx");
}

// Tries a folder as the target, a path below a plain file, a folder that does not exist and an
// empty path. The writer reports failure for each one and does not create missing folders.
TEST(CPropertyListTest, WriteFailsWhereNoFileCanBe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plainFile = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeBytes(plainFile, "x"));
    for (const QString& path : {dir.path(), plainFile + QStringLiteral("/below.plist"),
                                dir.filePath(QStringLiteral("missing/x.plist")), QString()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(CPropertyList::writeFile(path, QVariantMap{}));
    }
    // Treating the plain file as a folder must not have replaced or emptied it.
    EXPECT_EQ(readBytes(plainFile), "x");
}

// One thread keeps replacing the file while this one keeps reading it. Each read must return one
// of the two documents whole, which holds if the new content takes the old one's place in a single
// step.
TEST(CPropertyListTest, ReadersNeverSeeAPartlyWrittenFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Docs.bifx"));
    const QVariantMap small{{QStringLiteral("Name"), QStringLiteral("small")}};
    QVariantMap large = richDict();
    // A megabyte of padding makes the write last longer and so gives a read more chance to fall
    // into the middle of it.
    large[QStringLiteral("Padding")] = QString(1024 * 1024, QChar(u'p'));
    const QByteArray smallXml = CPropertyList::toXml(small);
    const QByteArray largeXml = CPropertyList::toXml(large);
    // Written before the thread starts, so that the first read already finds a file.
    ASSERT_TRUE(CPropertyList::writeFile(path, small));

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        // Even rounds write the large document and odd rounds the small one. The last round is 39,
        // so the small one remains, which the check at the end relies on.
        for (int i = 0; i < 40; ++i)
            if (!CPropertyList::writeFile(path, i % 2 ? small : large))
                ++failures;
        // Set after the last write; it is what ends the reading loop.
        done = true;
    });
    int reads = 0;
    int torn = 0;
    while (!done) {
        const QByteArray seen = readBytes(path);
        // A file that is missing for a moment counts as torn as well, because readBytes() then
        // returns its marker text, which matches neither document.
        if (seen != smallXml && seen != largeXml)
            ++torn;
        ++reads;
    }
    // A std::thread must be joined before it is destroyed, and after this the failure count is
    // final.
    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(readBytes(path), smallXml);
    EXPECT_EQ(entries(dir.path()), "Docs.bifx");
}
