/*
 * Holds the RTTY/NAVTEX window's logic that needs no widgets. TextPane keeps the shown text as a
 * deque of lines and a running character count, and trims the oldest lines when it grows too
 * large. CaptureFile appends the same text to a file. A fractional day time is converted to and
 * from Unix seconds and split into UTC fields, which feed both the capture stamps and the
 * template-based file names. The remaining free functions are stateless helpers for the window:
 * spin-button stepping, the PTC-II command lists, pruned automatic saves, the save target of a
 * scheduled event, and the operating mode of a row.
 */
#include "text/text_window_model.h"

#include "core/durable_file.h"
#include "core/numeric.h"
#include "core/safe_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>

namespace tellur::text {

void TextPane::clear()
{
    // A pane always holds at least one line, an empty one after clearing, so back() and the length
    // formula below never see an empty deque.
    m_lines.assign(1, std::string());
    m_chars = 0;
    m_trimmed = false;
}

void TextPane::assign(const std::vector<std::string>& lines)
{
    // An empty list would break the one-line rule, so it becomes a plain clear.
    if (lines.empty()) {
        clear();
        return;
    }
    m_lines.assign(lines.begin(), lines.end());
    m_chars = 0;
    for (const std::string& l : m_lines)
        m_chars += l.size();
    m_trimmed = false;
}

std::size_t TextPane::length() const
{
    // Counts two characters for each line break. For example, lines "AB" and "CDE" give 5 + 2 × 1
    // = 7. This relies on m_lines never being empty; otherwise size() - 1 would wrap.
    return m_chars + 2 * (m_lines.size() - 1);
}

std::string TextPane::flush(const std::string& queue)
{
    std::string shown;
    for (char c : queue) {
        const auto u = static_cast<unsigned char>(c);
        // Codes below 20, including line feed (10) and carriage return (13), are never stored. A
        // line feed still ends the line in the check below.
        if (u >= 20) {
            m_lines.back().push_back(c);
            ++m_chars;
            shown.push_back(c);
        }
        // A printable character that fills the line to 80 starts a new one at once. The break is
        // echoed as '\n' so the returned text matches the lines in the deque.
        if (c == '\n' || m_lines.back().size() >= kLineLength) {
            m_lines.emplace_back();
            shown.push_back('\n');
        }
    }
    // Reports only the trimming done by this flush. The window rebuilds its widget from lines()
    // only when this is true.
    m_trimmed = false;
    // Drops whole lines from the front until the count fits, but always keeps the last line, which
    // may still be growing.
    while (length() > kMaxChars && m_lines.size() > 1) {
        m_chars -= m_lines.front().size();
        m_lines.pop_front();
        m_trimmed = true;
    }
    return shown;
}

CaptureFile::~CaptureFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool CaptureFile::open(const std::filesystem::path& folder, DayTime now)
{
    // Opening an already open capture is a no-op that succeeds, so no second start stamp is
    // written.
    if (m_file)
        return true;
    // Opens in "ab" mode, so every capture is appended after earlier ones in the same file.
    m_file = std::fopen((folder / kFileName).string().c_str(), "ab");
    if (!m_file)
        return false;
    write("--- Start capture: " + formatCaptureTime(now) + " UTC ---\n\n");
    return true;
}

void CaptureFile::write(const std::string& text)
{
    if (!m_file || text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), m_file);
    // Flushes after every write so the file holds each shown character even if the program stops
    // unexpectedly.
    std::fflush(m_file);
}

void CaptureFile::close(DayTime now)
{
    if (!m_file)
        return;
    // The end stamp is written before fclose. The handle is then nulled, so a second close or the
    // destructor does nothing.
    write("\n\n--- End capture: " + formatCaptureTime(now) + " UTC ---\n");
    std::fclose(m_file);
    m_file = nullptr;
}

DayTime dayTimeFromUnix(double unixSeconds)
{
    // Converts seconds to days and adds a 25569-day offset. For example, Unix 0 gives 25569.0, and
    // Unix 86400 gives 25570.0.
    return unixSeconds / 86400.0 + 25569.0;
}
double unixFromDayTime(DayTime t)
{
    // The inverse of dayTimeFromUnix: 25570.5 gives 1.5 days, which is 129600 seconds.
    return (t - 25569.0) * 86400.0;
}

namespace {

std::tm splitTime(DayTime t)
{
    // Rounds half to even to whole seconds before calling gmtime_r, so the fields are UTC.
    const auto secs = static_cast<std::time_t>(roundHalfEven(unixFromDayTime(t)));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

} // namespace

std::string formatCaptureTime(DayTime t)
{
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = splitTime(t);
    char buf[40];
    // tm_mon runs from 0 to 11 and indexes the month table directly. tm_year counts from 1900.
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday,
                  kMonths[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string textFileName(const std::string& nameTemplate, const std::string& givenName, const std::string& rowName,
                         DayTime reference)
{
    std::string name = givenName;
    // A non-empty given name is used exactly as passed. Only the row name gets its " / "
    // separators replaced.
    if (name.empty()) {
        name = rowName;
        for (std::size_t p; (p = name.find(" / ")) != std::string::npos;)
            name.replace(p, 3, "_");
    }
    std::tm tm = splitTime(reference);
    char d[48], t[32];
    std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(t, sizeof t, "%02d%02d", tm.tm_hour, tm.tm_min);
    std::string tpl;
    for (char c : nameTemplate)
        tpl.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    const auto first = tpl.find_first_not_of(' ');
    // Trims spaces at both ends only. A template made only of spaces becomes empty, and so does
    // the name.
    tpl = first == std::string::npos ? "" : tpl.substr(first, tpl.find_last_not_of(' ') - first + 1);
    std::string out;
    const std::string D(d), T(t);
    for (std::size_t i = 0; i < tpl.size();) {
        auto at = [&](const char* tok) { return tpl.compare(i, std::char_traits<char>::length(tok), tok) == 0; };
        if (tpl[i] == '@') {
            out += name;
            i += 1;
        } else if (at("YYYY")) {
            // D is always eight digits (year, month, day) and T is four (hour, minute). The substr
            // offsets index into those fixed layouts.
            out += D.substr(0, 4);
            i += 4;
        } else if (at("YY")) {
            out += D.substr(2, 2);
            i += 2;
        } else if (at("MM")) {
            out += D.substr(4, 2);
            i += 2;
        } else if (at("DD")) {
            out += D.substr(6, 2);
            i += 2;
        } else if (at("HH")) {
            out += T.substr(0, 2);
            i += 2;
        } else if (at("NN")) {
            out += T.substr(2, 2);
            i += 2;
        } else {
            out += tpl[i++];
        }
    }
    return out;
}

namespace {

// Returns the next or previous list entry with wrap-around. For baud, 110 up gives 45 and 45 down
// gives 110. An unlisted value moves to the nearest entry in that direction, wrapping past the
// end: 60 up gives 75, 200 up gives 45, and 40 down gives 110. The list must not be empty.
int step(const std::vector<int>& list, int value, bool up)
{
    const int n = static_cast<int>(list.size());
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) {
        const int i = static_cast<int>(it - list.begin());
        // Adding n - 1 modulo n steps back one place without producing a negative index.
        return list[static_cast<std::size_t>((i + (up ? 1 : n - 1)) % n)];
    }
    if (up) {
        for (int v : list)
            if (v > value)
                return v;
        return list.front();
    }
    for (auto r = list.rbegin(); r != list.rend(); ++r)
        if (*r < value)
            return *r;
    return list.back();
}

} // namespace

int stepBaud(int baud, bool up)
{
    return step({45, 50, 75, 100, 110}, baud, up);
}
int stepShift(int shiftHz, bool up)
{
    return step({85, 170, 450, 850}, shiftHz, up);
}

std::vector<std::string> ptcApplyModeCommands(std::uint8_t type, const std::string& ptcType, int centerHz, bool reverse,
                                              int shiftHz, int baud)
{
    // Mark and space sit half a shift below and above the centre. For example, centre 1700 with
    // shift 170 gives "Mark 1615" and "Space 1785". An odd shift loses its half hertz to integer
    // division.
    const int half = shiftHz / 2;
    std::vector<std::string> c{"Term 0", "Status 2"};
    if (type == RttyFec) {
        // FEC and the other types map reversal to opposite TR values: FEC reversed sends "TR 0",
        // while the other types reversed send "TR 3". ptcReverseCommand uses the same mapping.
        c.insert(c.end(), {"AMTOR", "ARX 1", "BC 1", "TO 2", reverse ? "TR 0" : "TR 3"});
    } else {
        c.insert(c.end(), {ptcType + " " + std::to_string(baud), "TO 2", reverse ? "TR 3" : "TR 0"});
    }
    c.push_back("Mark " + std::to_string(centerHz - half));
    c.push_back("Space " + std::to_string(centerHz + half));
    c.push_back("LFIgnore 0");
    return c;
}

std::string ptcReverseCommand(std::uint8_t type, bool revDown)
{
    return (type == RttyFec && revDown) || (type != RttyFec && !revDown) ? "TR 0" : "TR 3";
}

std::string PtcCharacterReader::read(std::span<const std::uint16_t> items)
{
    std::string out;
    for (std::uint16_t item : items) {
        // Only the low byte of each ring item is used.
        const auto byte = static_cast<std::uint8_t>(item & 0xFF);
        // m_statusNext persists across calls, so a 0x1E marker ending one span makes the first
        // item of the next span the status byte.
        if (m_statusNext) {
            m_status = byte;
            m_statusSeen = true;
            m_statusNext = false;
        } else if (byte == 0x1E) {
            m_statusNext = true;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string ScrollBack::panelText() const
{
    // Rounds the remaining 100 ms ticks up to whole seconds: 400 gives 40, 391 gives 40, and 1
    // gives 1.
    return "SCROLL BACK (" + std::to_string((m_countdown + 9) / 10) + " sec. ) Click here to terminate.";
}

std::optional<std::filesystem::path> saveTextPruned(const std::filesystem::path& folder, const std::string& fileName,
                                                    const std::vector<std::string>& lines, int maxFiles)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Values outside 1 to 200 are pulled into that range, so at least one old file is always
    // removed when the folder is full.
    maxFiles = std::clamp(maxFiles, 1, 200);
    for (;;) {
        std::vector<fs::directory_entry> files;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file(ec))
                files.push_back(e);
        // Deletes the oldest file on each pass until fewer than maxFiles remain, which leaves room
        // for the new one.
        if (static_cast<int>(files.size()) < maxFiles)
            break;
        auto oldest = std::min_element(files.begin(), files.end(), [&](const auto& a, const auto& b) {
            return a.last_write_time(ec) < b.last_write_time(ec);
        });
        // Stops if a removal fails, so an undeletable file cannot keep this loop running forever.
        if (!fs::remove(oldest->path(), ec))
            break;
    }
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    const fs::path target = folder / fileName;
    const fs::path tmp = uniqueTempPath(target);
    // The temporary file is opened with "wbx", so fopen fails rather than overwrite an existing
    // file.
    std::FILE* f = std::fopen(tmp.c_str(), "wbx");
    if (!f)
        return std::nullopt;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs before ok is tested, so the handle is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        fs::remove(tmp, ec);
        return std::nullopt;
    }
    // An earlier event's text of the same minute is kept: this one gets a suffix.
    return placeTempFileUnderFreeName(tmp, target);
}

ScheduledTextSave scheduledTextSave(const std::filesystem::path& textFolder, const std::string& nameTemplate,
                                    const std::string& eventFile, const std::string& rowName, DayTime reference)
{
    const std::filesystem::path event(eventFile);
    ScheduledTextSave s;
    // A bare event file name with no directory saves into the text folder.
    s.folder = event.has_parent_path() ? event.parent_path() : textFolder;
    s.fileName = textFileName(nameTemplate, event.stem().string(), rowName, reference) + ".txt";
    // The FAX template names texts too: it may make sub-folders, never leave the folder.
    if (!staysBelow(s.folder, s.fileName))
        s.fileName = textFileName("@_yyyymmdd_hhnn", event.stem().string(), rowName, reference) + ".txt";
    return s;
}

int operatingModeFor(std::uint8_t type, int shiftHz, int currentMode)
{
    // FEC selects mode 10 whatever the shift. Other types choose by exact shift, and unlisted
    // shifts leave the current mode unchanged.
    if (type == RttyFec)
        return 10;
    switch (shiftHz) {
    case 85:
        return 7;
    case 170:
        return 8;
    case 450:
        return 9;
    case 850:
        return 11;
    default:
        return currentMode;
    }
}

} // namespace tellur::text
