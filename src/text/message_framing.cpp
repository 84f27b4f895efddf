/*
 * Runs a three-state machine over upper-cased characters: state 0 searches for "ZCZC", state 1
 * reads the header after it, state 2 gathers lines until "NNNN", a new "ZCZC", the bulletin
 * timeout or a size cap closes the message and store() hands it to the sink. m_buffer holds the
 * characters not yet used, m_message the message being built; a header clears its lines and the
 * sink gets it by reference. The import reads either header form and any line end, the receiver
 * variants one each.
 */
#include "text/message_framing.h"

#include <cctype>

namespace tellur::text {

namespace {

bool contains(const std::string& s, const char* what)
{
    return s.find(what) != std::string::npos;
}
bool isUpperLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isDigitChar(char c)
{
    return c >= '0' && c <= '9';
}
bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Blanks and at least one line end: "ZCZC" stood alone on its line.
bool onlyLineBreak(const std::string& b)
{
    // An empty or blank-only text gives false, so a lone blank after "ZCZC" waits for more
    // characters.
    bool lineEnd = false;
    for (char c : b) {
        if (isLineEnd(c))
            lineEnd = true;
        else if (c != ' ')
            return false;
    }
    return lineEnd;
}

// " B1B2B3B4" + line end: the NAVTEX header after "ZCZC".
bool navtexHeader(const std::string& b)
{
    return b.size() >= 6 && b[0] == ' ' && isUpperLetter(b[1]) && isUpperLetter(b[2]) && isDigitChar(b[3]) &&
           isDigitChar(b[4]) && isLineEnd(b[5]);
}

} // namespace

void MessageFraming::reset()
{
    m_state = 0;
    m_afterCr = false;
    m_buffer.clear();
}

void MessageFraming::dropInProgress()
{
    // Only a message past its header is dropped; a header still being read stays in state 1.
    if (m_state == 2) {
        m_state = 0;
        m_buffer.clear();
    }
}

void MessageFraming::closeMessage()
{
    // Stores only from state 2 but always returns to state 0, so a header still being read is
    // discarded; text in the buffer without a line end is not added.
    if (m_state == 2)
        store();
    m_state = 0;
    m_buffer.clear();
}

void MessageFraming::store()
{
    m_sink->storeMessage(m_message);
}

void MessageFraming::addLine(const std::string& raw)
{
    std::string line;
    for (char c : raw)
        if (!isLineEnd(c))
            line.push_back(c);
    m_message.lines.push_back(std::move(line));
}

void MessageFraming::frame(char ch, DayTime now)
{
    if (ch == 0)
        return;
    m_buffer.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));

    switch (m_state) {
    case 0: {
        const std::size_t at = m_buffer.find("ZCZC");
        if (at == std::string::npos) {
            // For example "XYZCZ" is cut to "ZCZ", which a following "C" completes.
            if (m_buffer.size() > 3) // only a "ZCZ" split across characters can still matter
                m_buffer.erase(0, m_buffer.size() - 3);
            return;
        }
        // NAVTEX keeps the previous lines until a header is accepted; the other variants start a
        // new message at once, the import with "ZCZC" as its first line.
        if (m_variant == Variant::Navtex) {
            m_buffer.erase(0, at + 4);
        } else {
            m_message.lines.clear();
            if (m_variant == Variant::Import)
                m_message.lines.emplace_back("ZCZC");
            m_buffer.clear();
        }
        m_state = 1;
        return;
    }
    case 1:
        if (m_variant == Variant::Navtex) {
            // Seven characters are awaited and the first six tested: " FA23\r" gives id "FA23" and
            // state 2, anything else returns to the search; the buffer is cleared either way.
            if (m_buffer.size() < 7)
                return;
            if (navtexHeader(m_buffer)) {
                m_state = 2;
                m_message.kind = FramedMessage::Kind::Navtex;
                m_message.lines.clear();
                m_message.start = now;
                m_message.id = m_buffer.substr(1, 4);
                m_message.lines.push_back(m_message.id);
            } else {
                m_state = 0;
            }
            m_buffer.clear();
        } else if (onlyLineBreak(m_buffer)) {
            // The header is on the next line: read it as if it followed "ZCZC " on the same one,
            // so no line break ends up in the identifier.
            m_buffer.assign(1, ' ');
        } else if (m_variant == Variant::Bulletin) {
            // Takes b[0] only if not blank, then b[1..3], then b[4] if a digit: " ABC1\r" gives
            // header "ABC1", id "@ABC1" and first line "ZCZC ABC1".
            if (m_buffer.size() < 6)
                return;
            std::string header;
            if (m_buffer[0] != ' ')
                header.push_back(m_buffer[0]);
            header += m_buffer.substr(1, 3);
            if (isDigitChar(m_buffer[4]))
                header.push_back(m_buffer[4]);
            m_state = 2;
            m_message.kind = FramedMessage::Kind::Bulletin;
            m_message.start = now;
            m_message.lines.push_back("ZCZC " + header);
            m_message.id = "@" + header;
            m_buffer.clear();
        } else {
            if (m_buffer.size() < 6)
                return;
            if (navtexHeader(m_buffer)) {
                m_message.kind = FramedMessage::Kind::Navtex;
                m_message.id = m_buffer.substr(1, 4);
                m_message.lines.push_back(m_message.id);
                // A header ending in CR makes a following LF the pair of that CR rather than an
                // empty body line.
                m_afterCr = m_buffer.back() == '\r';
                m_buffer.clear();
            } else {
                // A short header line ("ZCZC 321" + LF) ends inside the six characters: the header
                // stops there and what follows the line end is the body's first line.
                const std::size_t end = m_buffer.find_first_of("\r\n", 1);
                // With " 321\nA", end is 4 and the header "321"; with no line end, end is npos and
                // min() keeps three characters.
                const std::string header = m_buffer.substr(1, std::min<std::size_t>(3, end - 1));
                m_message.kind = FramedMessage::Kind::Bulletin;
                m_message.id = "@" + header;
                m_message.lines.push_back(" " + header);
                m_afterCr = false;
                const std::string rest = end == std::string::npos ? std::string() : m_buffer.substr(end);
                m_buffer.clear();
                m_state = 2;
                m_message.start = now;
                if (!rest.empty()) {
                    // The line end itself is not framed again but only sets m_afterCr, so for
                    // "\r\nA" the LF is taken as paired and "A" starts the first body line.
                    m_afterCr = rest[0] == '\r';
                    for (char c : rest.substr(1))
                        frame(c, now);
                }
                return;
            }
            m_state = 2;
            m_message.start = now;
        }
        return;
    case 2: {
        if (m_variant == Variant::Import) {
            // A file may end its lines with CR LF, LF or CR; the LF of a CR LF pair is no second line.
            const char c = m_buffer.back();
            const bool pairedLf = c == '\n' && m_afterCr && m_buffer.size() == 1;
            m_afterCr = c == '\r';
            if (pairedLf)
                m_buffer.clear();
            else if (isLineEnd(c) || m_buffer.size() >= kMaxLineLength) {
                addLine(m_buffer);
                m_buffer.clear();
            }
        } else {
            // Bulletin lines end at LF, NAVTEX lines at CR; the other line-end character stays in
            // the line until addLine() strips it.
            const char lineEnd = m_variant == Variant::Bulletin ? '\n' : '\r';
            if (m_buffer.find(lineEnd) != std::string::npos || m_buffer.size() >= kMaxLineLength) {
                addLine(m_buffer);
                m_buffer.clear();
            }
        }
        // Terminators are looked for only in the unfinished line left in the buffer; "NNNN"
        // becomes a line of its own.
        if (contains(m_buffer, "NNNN")) {
            m_message.lines.emplace_back("NNNN");
            m_state = 0;
            m_buffer.clear();
            store();
        } else if (contains(m_buffer, "ZCZC")) {
            // The buffer is kept, so state 0 finds the "ZCZC" in it when the next character
            // arrives and a new message begins at once.
            store();
            m_state = 0;
        } else if (m_variant != Variant::Navtex && contains(m_buffer, "RYRYRYRY")) {
            store();
            m_state = 0;
        } else if (m_variant == Variant::Bulletin && now - m_message.start > kBulletinTimeout) {
            store();
            m_state = 0;
        } else if (m_message.lines.size() >= kMaxLines) {
            store();
            m_state = 0;
            m_buffer.clear();
        }
        return;
    }
    default:
        m_state = 0;
        return;
    }
}

} // namespace tellur::text
