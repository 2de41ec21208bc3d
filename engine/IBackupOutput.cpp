// The driver's handling of tar's output: lines, escapes and the prompt for
// the next volume.
#include <QFile>
#include <QStringDecoder>

#include "engine/IBackup.h"

namespace {

bool isQuote(QChar c) {
    return c == QLatin1Char('`') || c == QLatin1Char('\'') || c == QLatin1Char('"');
}

}  // namespace

void IBackup::appendOutput(const QString& output) {
    CTarTaskOwnerHold hold(m_pOwner);
    if (m_bTraceOutput)
        trace(output);
    if (s_pOutputObserver && !output.isEmpty())
        s_pOutputObserver(output);
    if (output.isEmpty() || !m_bCollectOutput)
        return;
    const quint64 generation = m_iTaskGeneration;

    qsizetype first = m_aTarLog.size();
    if (first != 0 && m_bConcatCollectOutput)
        --first;  // the unfinished line is completed now
    // Only the first piece of a chunk can complete an unfinished line; a
    // chunk that begins with a line break has completed it already.
    const bool continuesLine = !output.startsWith(QLatin1Char('\n'));
    qsizetype from = 0;
    while (from < output.size()) {
        qsizetype end = output.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = output.size();
        if (end > from) {
            const QStringView piece = QStringView(output).mid(from, end - from);
            if (m_bConcatCollectOutput && continuesLine && !m_aTarLog.isEmpty())
                m_aTarLog.last().append(piece);
            else
                m_aTarLog.append(piece.toString());
            m_bConcatCollectOutput = false;
        }
        from = end + 1;
    }
    m_bConcatCollectOutput = !output.endsWith(QLatin1Char('\n'));

    if (listenAndAnswer()) {
        if (generation != m_iTaskGeneration)
            return;  // the answer stopped the task; its lines are handled
        // The prompt never reaches the parser.
        m_bConcatCollectOutput = false;
        if (!m_aTarLog.isEmpty())
            m_aTarLog.removeLast();
    }
    qsizetype last = m_aTarLog.size();
    if (last != 0 && m_bConcatCollectOutput)
        --last;
    if (first < last)
        convertEscapedUTF8Log(first, last);
    processLog(last);
}

void IBackup::processLog(qsizetype count) {
    if (!m_pOwner || count <= 1)
        return;
    const CBackupTaskDesc::TaskOperation operation =
        m_aCmdVector.empty() ? CBackupTaskDesc::opNone : m_aCmdVector.front().m_eOperation;
    // The newest complete line stays until tar has moved on.
    const bool ok = m_pOwner->onflyTarLogProcessing(m_aTarLog, count - 1, !m_bTraceOutput, operation);
    if (!m_aCmdVector.empty() && !ok)
        m_aCmdVector.front().m_bFailed = true;
}

void IBackup::convertEscapedUTF8Log(qsizetype from, qsizetype to) {
    if (from < 0 || from >= to || to > m_aTarLog.size())
        return;
    for (qsizetype i = from; i < to; ++i)
        m_aTarLog[i] = unescapeBackslashedUTF8String(m_aTarLog.at(i));
}

QString unescapeBackslashedUTF8String(const QString& text) {
    if (text.isNull())
        return text;
    if (text.size() <= 3 && !text.contains(QLatin1Char('\\')))
        return text;
    // Most lines hold no escape at all: only the trailing slashes of a
    // directory name go, without the round trip through UTF-8.
    if (!text.contains(QLatin1Char('\\')) && !text.contains(QChar(0))) {
        qsizetype end = text.size();
        while (end > 1 && text.at(end - 1) == QLatin1Char('/') && text.at(end - 2) != QLatin1Char(' '))
            --end;
        return end == text.size() ? text : text.left(end);
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c.unicode() == 0)
            break;
        if (c != QLatin1Char('\\')) {
            // Plain text (already Unicode where it is not ASCII) up to the
            // next escape.
            qsizetype end = i;
            while (end < size && text.at(end) != QLatin1Char('\\') && text.at(end).unicode() != 0)
                ++end;
            bytes += QStringView(text).mid(i, end - i).toUtf8();
            i = end;
            continue;
        }
        ++i;  // the backslash
        if (i < size && text.at(i).isDigit() && text.at(i).unicode() < 0x80) {
            uint value = 0;
            for (int digits = 0; digits < 3 && i < size && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9';
                 ++digits, ++i)
                value = ((value << 3) | uint(text.at(i).unicode() - '0')) & 0xFF;
            bytes += value == 0 ? '?' : char(value);
            continue;
        }
        char decoded = 0;
        if (i < size) {
            switch (text.at(i).unicode()) {
            case 'r':
                decoded = '\r';
                break;
            case ' ':
                decoded = ' ';
                break;
            case '\\':
                decoded = '\\';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 't':
                decoded = '\t';
                break;
            case 'a':
                decoded = '\a';
                break;
            case 'b':
                decoded = '\b';
                break;
            case 'f':
                decoded = '\f';
                break;
            case 'v':
                decoded = '\v';
                break;
            case '\'':
                decoded = '\'';
                break;
            case '"':
                decoded = '"';
                break;
            default:
                break;
            }
        }
        if (decoded != 0) {
            bytes += decoded;
            ++i;
        } else {
            bytes += '\\';  // the next character is ordinary text
        }
    }
    // Directory names lose their trailing slashes.
    while (bytes.size() > 1 && bytes.endsWith('/') && bytes.at(bytes.size() - 2) != ' ')
        bytes.chop(1);
    if (bytes.isEmpty())
        return text;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString result = decoder.decode(bytes);
    return decoder.hasError() ? text : result;
}

bool IBackup::adjustFileNameToVolumeNumber(QString& name, int volumeNumber) {
    if (name.isNull())
        return false;
    const qsizetype nameStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype letter = name.lastIndexOf(QLatin1Char('n'));
    if (letter < nameStart)
        return false;
    qsizetype digitsEnd = letter + 1;
    while (digitsEnd < name.size() && name.at(digitsEnd).unicode() >= '0' && name.at(digitsEnd).unicode() <= '9')
        ++digitsEnd;
    bool ok = true;
    const qsizetype digits = digitsEnd - letter - 1;
    const qint64 current = digits == 0 ? 0 : name.mid(letter + 1, digits).toLongLong(&ok);
    if (ok && current == volumeNumber)
        return false;
    name = name.left(letter + 1) + QString::number(volumeNumber) + name.mid(digitsEnd);
    return true;
}

bool IBackup::listenAndAnswer() {
    if (!m_bConcatCollectOutput || m_aTarLog.isEmpty())
        return false;
    const QString& prompt = m_aTarLog.last();
    if (!prompt.endsWith(QLatin1String(": ")) && !prompt.endsWith(QLatin1Char(':')))
        return false;

    // \aPrepare volume #N for 'NAME' and hit return:
    qsizetype pos = 0;
    while (pos < prompt.size() && (prompt.at(pos) == QLatin1Char('\a') || prompt.at(pos) == QLatin1Char('\n')))
        ++pos;
    static const QLatin1String kPrepare("Prepare volume #");
    if (!QStringView(prompt).mid(pos).startsWith(kPrepare))
        return false;
    pos += kPrepare.size();
    const qsizetype numberStart = pos;
    while (pos < prompt.size() && prompt.at(pos).unicode() >= '0' && prompt.at(pos).unicode() <= '9')
        ++pos;
    bool numberOk = false;
    const int volume = prompt.mid(numberStart, pos - numberStart).toInt(&numberOk);
    if (!numberOk || volume <= 0)
        return false;
    while (pos < prompt.size() && !isQuote(prompt.at(pos)))
        ++pos;
    while (pos < prompt.size() && isQuote(prompt.at(pos)))
        ++pos;
    // The name is quoted with tar's escapes: a quote inside it comes as \'.
    const qsizetype nameStart = pos;
    while (pos < prompt.size() && !isQuote(prompt.at(pos))) {
        if (prompt.at(pos) == QLatin1Char('\\'))
            ++pos;
        ++pos;
    }
    if (pos >= prompt.size() - 1 || pos == nameStart)
        return false;  // no closing quote, or nothing after it
    QString name = unescapeBackslashedUTF8String(prompt.mid(nameStart, pos - nameStart));

    const CBackupTaskDesc::TaskOperation operation =
        m_aCmdVector.empty() ? CBackupTaskDesc::opNone : m_aCmdVector.front().m_eOperation;
    // tar proposes the name it used last; the driver names the next volume.
    // When it cannot (tar proposes the very volume it asks for, so opening
    // it failed), the run ends rather than writing over the last volume or
    // asking again for ever.
    QString answer = QStringLiteral("q\n");
    int existence = 0;
    if (adjustFileNameToVolumeNumber(name, volume) && !name.contains(QLatin1Char('\n'))) {
        // A build creates its volumes: nothing to look for.
        const bool creates = operation == CBackupTaskDesc::opBuild || operation == CBackupTaskDesc::opBuildRsrcFork;
        if (!m_aCmdVector.empty() && !creates && m_pOwner)
            existence = m_pOwner->checkVolumePresent(name, operation == CBackupTaskDesc::opRestore);
        if (existence == 0)
            answer = QStringLiteral("n%1\n").arg(name);
    }
    if (m_bTraceOutput)
        trace(answer);
    m_bConcatCollectOutput = false;
    if (m_pTarTask)
        m_pTarTask->sendStdMessage(answer);
    if (existence == 2 && m_pOwner)
        m_pOwner->stopAllTasks();
    return true;
}
