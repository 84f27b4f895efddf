/*
 * Drives an SSTV repeater over time, with times in milliseconds. tick, called periodically, sends
 * beacons when their interval has passed, starts a pending repeat after its delay, watches the
 * 1750 Hz tone counter while in standby and ends the active period, then returns the panel texts.
 * The receiver reports through decoderStep, pictureStarted and pictureEnded and the transmitter
 * through transmissionEnded; they set the flags (repeat pending, activation request, active,
 * beacon or repeat on air) that tick and later events read. All outside work, opening and sending
 * pictures, Morse, tone counter, windows and transmit mode, goes through the RepeaterHost.
 */
#include "sstv/repeater.h"

#include "core/numeric.h"
#include "core/station_config.h"
#include "signal/demodulators.h"
#include "sstv/picture_fit.h"
#include "sstv/sstv_modes.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace tellur::sstv {

namespace {

constexpr std::uint32_t kDarkRed = 0x800000, kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x008000;
// Within a stamp record: the text, its style, its left and top.
constexpr std::size_t kStampStyle = 104, kStampLeft = 132, kStampTop = 136;

std::string modeName(int row)
{
    return std::string(kSstvModes[static_cast<std::size_t>(std::clamp(row, 0, kSstvModeCount - 1))].name);
}

std::string upperExtension(const fs::path& p)
{
    std::string name = p.filename().string();
    // The last three characters of the name, dot or not: "pic.jpeg" gives "PEG".
    std::string last = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    for (char& c : last)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return last;
}

bool isBeaconName(const std::string& name)
{
    // Names beginning with "beacon." in any letter case.
    if (name.size() < 7)
        return false;
    std::string head = name.substr(0, 7);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "beacon.";
}

RepeaterStamp readStamp(const StationConfig& config, std::size_t at)
{
    RepeaterStamp s;
    s.text = config.str(at, cfg::kRepeaterStampCapacity);
    s.style = readTextStyle(config.bytes(), at + kStampStyle);
    s.left = config.i32(at + kStampLeft);
    s.top = config.i32(at + kStampTop);
    return s;
}

} // namespace

RepeaterSettings repeaterSettings(const StationConfig& config, const fs::path& stationFolder)
{
    RepeaterSettings s;
    // Negative values become 0; a beacon interval of 0 turns beacons off in beaconConfigured.
    s.beaconIntervalS = std::max(0, config.i32(cfg::kRepeaterBeaconInterval));
    s.activeAfter1750S = std::max(0, config.i32(cfg::kRepeaterActiveAfter1750));
    s.activeAfterRepeatS = std::max(0, config.i32(cfg::kRepeaterActiveAfterRepeat));
    s.activeAfterBeaconS = std::max(0, config.i32(cfg::kRepeaterActiveAfterBeacon));
    s.delayBeforeTxS = std::clamp(config.i32(cfg::kRepeaterDelayBeforeTx), 2, 10);
    s.beaconMode = std::clamp(config.i32(cfg::kRepeaterTxMode), 0, kTransmissionModeCount - 1);
    // 100 means pictureEnded never resets the beacon timer for a partial picture.
    s.resetBeaconTimerPercent = std::clamp(config.i32(cfg::kResetBeaconTimer), 0, 100);
    s.sendSk = config.flag(cfg::kRepeaterSk);
    s.tx1750BeforeBeacon = config.flag(cfg::kTx1750BeforeBeacon);
    s.summarySize = std::clamp(config.i32(cfg::kSummarySize), 1, 4);
    s.summaryPeriod = std::clamp(config.i32(cfg::kSummaryPeriod), 0, 10);
    const double rate = signal::dataRateOrDefault(config.dataRate());
    // accessTone divides the host's tone counter by this to get milliseconds; at a rate of 8000, a
    // count of 1000 is 125 ms.
    s.itemsPerMs = static_cast<float>(rate / 1000.0);
    s.callSign = config.callsign();
    s.stationFolder = stationFolder;
    return s;
}

std::string activationMorseText(std::string_view callSign)
{
    // The whole Morse text, " K" included, is cut to 17 characters.
    return (std::string(callSign) + " K").substr(0, 17);
}

std::string standbyMorseText(std::string_view callSign)
{
    return std::string(callSign) + " *";
}

Repeater::Repeater(RepeaterSettings settings, RepeaterHost& host, EventLog& log)
    : m_s(std::move(settings)), m_host(host), m_log(log)
{
}

fs::path Repeater::findPriorityPicture(const fs::path& folder)
{
    static constexpr std::string_view kTypes = "PNG,BMP,JPG,TIF,PCX";
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing or unreadable folder ends the scan with nothing found.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string ext = upperExtension(it->path());
        if (isBeaconName(name) && ext.size() == 3 && kTypes.find(ext) != std::string_view::npos &&
            it->is_regular_file(ec))
            found.push_back(it->path());
    }
    // Sorted so the first name in path order goes first; transmissionEnded deletes it after
    // sending, so further priority pictures follow one per beacon.
    std::sort(found.begin(), found.end());
    return found.empty() ? fs::path() : found.front();
}

char Repeater::identification(int activeAfterS) const
{
    // 'K' when an active period will follow or the repeater is always active, '*' otherwise.
    return activeAfterS != 0 || alwaysActive() ? 'K' : '*';
}

void Repeater::requestActivation(int seconds)
{
    m_activationSeconds = seconds;
    m_activationRequest = true;
    // decoderStep consumes the request and starts the active period.
    m_host.setActivationPending(true);
}

bool Repeater::beaconConfigured()
{
    const int count = m_host.beaconPageCount();
    if (m_s.beaconIntervalS == 0 || count < 1)
        return false;
    // The index wraps back to 0 when the page now holds fewer pictures.
    if (m_beaconIndex >= count)
        m_beaconIndex = 0;
    return true;
}

RepeaterPanel Repeater::tick(std::int64_t now, int txModeIndex)
{
    // Outside the repeater row tick does nothing, and returns an empty panel, unless a repeat or
    // beacon it started is still on air.
    if (txModeIndex != kRepeaterRow && !m_repeatTx && !m_beaconTx)
        return {};
    // The beacon timer starts at the first tick.
    if (!m_beaconBase)
        m_beaconBase = now;
    const bool waiting = m_host.receiverWaiting();
    const bool transmitting = m_host.transmissionRunning();

    if (beaconConfigured() && now - *m_beaconBase >= std::int64_t(m_s.beaconIntervalS) * 1000 && waiting &&
        !m_host.catalogBusy() && !transmitting && !m_repeatPending && !m_repeatTx) {
        m_beaconBase = now;
        // A priority picture comes between the page's pictures, not instead of one.
        if (beacon(now)) {
            // beacon returns false only after sending a priority picture; failed page beacons
            // return true, so a missing file is skipped next time.
            const int count = m_host.beaconPageCount();
            m_beaconIndex = count > 0 ? (m_beaconIndex + 1) % count : 0;
        }
    }

    if (m_repeatPending) {
        // A pending repeat waits for its time with the receiver waiting; if the receiver stops
        // waiting, it is dropped and the window closed.
        if (waiting && now >= m_repeatTime) {
            m_repeatPending = false;
            repeat();
        } else if (!waiting) {
            m_host.closeRepeatWindow();
            m_repeatPending = false;
        }
    }

    // The tone is only looked for in standby, with nothing on air and nothing pending.
    if (!alwaysActive() && !m_host.transmissionRunning() && m_host.receiverWaiting() && !m_activationRequest &&
        !m_repeatPending && !m_active)
        accessTone(now);

    if (m_active && now >= m_activeUntil && !alwaysActive()) {
        m_active = false;
        m_log.repeater("Repeater goes to standby mode");
        if (m_s.sendSk && !m_host.transmissionRunning() && m_host.receiverWaiting())
            m_host.sendMorse(standbyMorseText(m_s.callSign));
        m_host.setToneCounter(0);
        m_toneSeen = false;
    }
    return panel(now);
}

void Repeater::accessTone(std::int64_t now)
{
    // Each tick with 101 ms or more of tone counts one and clears the counter; a tick with less
    // resets the count.
    const auto ms = roundHalfEven(static_cast<float>(m_host.toneCounter()) / m_s.itemsPerMs);
    if (ms < 101) {
        m_toneTicks = 0;
    } else {
        ++m_toneTicks;
        m_host.setToneCounter(0);
    }
    // Activation fires on the first tick without tone after a tick with tone: counts 0, 1, 2, 0
    // activate at the last 0.
    if (m_toneTicks == 1)
        m_toneSeen = true;
    if (m_toneSeen && m_toneTicks == 0) {
        m_toneSeen = false;
        // Restarting the beacon timer keeps a beacon from following the activation at once.
        m_beaconBase = now;
        m_log.repeater("1750 Hz tone activation");
        m_host.sendMorse(activationMorseText(m_s.callSign));
        requestActivation(m_s.activeAfter1750S);
        m_host.setToneCounter(0);
    }
}

RepeaterPanel Repeater::panel(std::int64_t now) const
{
    RepeaterPanel p;
    p.visible = true;
    if (m_pictureWhileActive) {
        p.repeater = "--> rpt. after RX";
        p.colour = kDarkRed;
    } else if (m_repeatPending) {
        // Whole seconds left, never below 0.
        p.repeater = "--> repeat " + std::to_string(std::max<std::int64_t>(0, (m_repeatTime - now) / 1000));
        p.colour = kDarkRed;
    } else if (m_beaconTx) {
        p.repeater = "beacon TX";
        p.colour = kBlue;
    } else if (m_repeatTx) {
        p.repeater = "repeating";
        p.colour = kRed;
    } else if (m_active || alwaysActive()) {
        p.repeater =
            "active " + (alwaysActive() ? std::string("---")
                                        : std::to_string(std::max<std::int64_t>(0, (m_activeUntil - now) / 1000)));
        p.colour = kRed;
    } else {
        p.repeater = "stby";
        p.colour = kGreen;
    }
    // Seconds left to the next beacon, only while beacons are configured and the timer has
    // started.
    if (m_s.beaconIntervalS != 0 && m_host.beaconPageCount() > 0 && m_beaconBase)
        p.beacon = std::to_string(m_s.beaconIntervalS - (now - *m_beaconBase) / 1000);
    else
        p.beacon = "--------";
    return p;
}

void Repeater::beaconFailed(const fs::path& file)
{
    const std::string line = "+++Error: beacon file to transmit (" + file.string() + ") not found.";
    m_log.repeater(line);
    m_log.action(line);
    // Back to the repeater row, and with m_beaconTx cleared tick no longer treats a beacon as on
    // air.
    m_host.setTransmitMode(kRepeaterRow);
    m_beaconTx = false;
}

bool Repeater::beacon(std::int64_t)
{
    // Cleared so transmissionEnded deletes only a priority picture sent by this beacon.
    m_priorityFile.clear();
    m_host.setTransmitMode(m_s.beaconMode);
    RepeaterTransmission job;
    job.mode = m_s.beaconMode;
    job.with1750 = m_s.tx1750BeforeBeacon;
    job.identification = identification(m_s.activeAfterBeaconS);
    const std::string mode = modeName(m_s.beaconMode);

    if (const fs::path priority = findPriorityPicture(m_s.stationFolder); !priority.empty()) {
        job.kind = RepeaterTransmission::Kind::PriorityBeacon;
        job.file = priority;
        m_beaconTx = true;
        if (m_host.openPicture(job)) {
            m_priorityFile = priority;
            m_log.repeater("Beacon: Priority picture, (" + mode + ")");
            m_host.transmitPicture(job);
            return false;
        }
        // An unreadable priority picture must not stop the page beacons: it is reported and
        // this beacon goes on with the page.
        beaconFailed(priority);
        // beaconFailed switched to the repeater row, so the beacon mode is set again before the
        // page beacon.
        m_host.setTransmitMode(m_s.beaconMode);
    }

    const int count = m_host.beaconPageCount();
    const fs::path file = m_host.beaconPageFile(m_beaconIndex);
    // Counts page beacons toward the summary; a negative count is treated as 0.
    m_beaconCounter = std::max(m_beaconCounter, 0) + 1;
    std::error_code ec;
    const bool exists = fs::is_regular_file(file, ec);
    // A summary that is due goes out even when the page file is missing.
    const bool summaryNow = m_s.summaryPeriod > 0 && m_beaconCounter == m_s.summaryPeriod && m_summaryDue;
    if (!exists && !summaryNow) {
        beaconFailed(file);
        return true;
    }
    m_beaconTx = true;
    // Example: period 3: beacons 1 and 2 send pages and set m_summaryDue, beacon 3 sends the
    // mosaic and the count restarts, so every third beacon is a summary.
    if (m_s.summaryPeriod > 0 && m_beaconCounter >= m_s.summaryPeriod && m_summaryDue) {
        job.kind = RepeaterTransmission::Kind::SummaryBeacon;
        if (!m_host.openPicture(job)) {
            beaconFailed(file);
            return true;
        }
        // The mosaic holds summarySize squared pictures, e.g. 4 for size 2.
        m_log.repeater("Beacon: last " + std::to_string(m_s.summarySize * m_s.summarySize) + " pictures (" + mode +
                       ")");
        m_summaryDue = false;
        m_beaconCounter = 0;
        // The page picture skipped for the mosaic comes with the next beacon.
        if (--m_beaconIndex < 0)
            m_beaconIndex = count - 1;
        m_host.transmitPicture(job);
        return true;
    }
    if (m_s.summaryPeriod > 0)
        m_summaryDue = true;
    job.kind = RepeaterTransmission::Kind::PageBeacon;
    job.file = file;
    if (!m_host.openPicture(job)) {
        beaconFailed(file);
        return true;
    }
    m_log.repeater("Beacon: " + file.string() + " (picture " + std::to_string(m_beaconIndex + 1) + "/" +
                   std::to_string(count) + ", " + mode + ")");
    m_host.transmitPicture(job);
    return true;
}

void Repeater::repeat()
{
    m_repeatPending = false;
    m_repeatTx = true;
    RepeaterTransmission job;
    job.kind = RepeaterTransmission::Kind::Repeat;
    job.mode = m_repeatMode;
    job.identification = identification(m_s.activeAfterRepeatS);
    m_host.setTransmitMode(m_repeatMode);
    // When the picture cannot be opened the repeat is dropped and the repeater row restored.
    if (!m_host.openPicture(job)) {
        m_repeatTx = false;
        m_host.setTransmitMode(kRepeaterRow);
        return;
    }
    m_log.repeater("Repeat: (" + modeName(m_repeatMode) + ")");
    m_host.transmitPicture(job);
    m_host.setTransmitMode(kRepeaterRow);
}

void Repeater::decoderStep(std::int64_t now)
{
    if (!m_activationRequest)
        return;
    // The active period counts from the decoder step that takes up the request.
    m_active = true;
    m_activeUntil = now + std::int64_t(m_activationSeconds) * 1000;
    m_activationRequest = false;
    m_host.setActivationPending(false);
}

void Repeater::pictureStarted(std::int64_t)
{
    // Whether the picture began while active decides in pictureEnded if it is repeated; activity
    // and any pending repeat stop meanwhile.
    m_pictureWhileActive = m_active || alwaysActive();
    m_active = false;
    m_repeatPending = false;
}

void Repeater::pictureEnded(std::int64_t now, bool saved, int rowsReceived, int rows, bool lineDoubling,
                            int receivedMode, int txModeIndex)
{
    // Line doubling halves the picture's rows. Example: 256 rows doubled are 128; at 50% more than
    // 64 received rows restart the beacon timer.
    const double rowsOfPicture = double(rows) / (lineDoubling ? 2.0 : 1.0);
    if (m_s.resetBeaconTimerPercent != 100 && rowsReceived > rowsOfPicture * m_s.resetBeaconTimerPercent / 100.0)
        m_beaconBase = now;
    // Only a saved picture in the repeater row that began while active is repeated, after
    // delayBeforeTxS.
    if (saved && txModeIndex == kRepeaterRow && (m_pictureWhileActive || alwaysActive())) {
        m_beaconBase = now;
        m_repeatTime = now + std::int64_t(m_s.delayBeforeTxS) * 1000;
        m_pictureWhileActive = false;
        m_repeatPending = true;
        m_repeatMode = receivedMode;
    }
    // A picture broken off early does not end the active period it began in.
    if (!m_repeatPending && m_pictureWhileActive && rowsReceived < 50)
        m_active = true;
    m_pictureWhileActive = false;
}

void Repeater::transmissionEnded(std::int64_t now)
{
    if (m_repeatTx) {
        m_repeatTx = false;
        m_host.closeRepeatWindow();
        // The beacon timer restarts after each repeat.
        m_beaconBase = now;
        if (m_s.activeAfterRepeatS != 0) {
            m_log.repeater("End of repeater transmission, repeater is active");
            requestActivation(m_s.activeAfterRepeatS);
        } else {
            m_log.repeater("End of repeater transmission, repeater goes to standby mode");
            m_activationRequest = false;
            m_host.setActivationPending(false);
        }
    }
    if (m_beaconTx) {
        m_beaconTx = false;
        m_host.closeBeaconWindow();
        m_host.setTransmitMode(kRepeaterRow);
        if (!m_priorityFile.empty()) {
            std::error_code ec;
            // The sent priority picture is deleted, errors ignored, so the next beacon finds the
            // next one.
            fs::remove(m_priorityFile, ec);
            m_priorityFile.clear();
        }
        if (m_s.activeAfterBeaconS != 0) {
            m_log.repeater("End of beacon transmission, repeater is active");
            requestActivation(m_s.activeAfterBeaconS);
        } else {
            m_activationRequest = false;
            m_host.setActivationPending(false);
            m_log.repeater("End of beacon transmission, repeater goes to standby mode");
        }
    }
}

storage::RgbPicture summaryMosaic(const std::vector<std::optional<storage::RgbPicture>>& pictures, int n, int columns,
                                  int rows)
{
    storage::RgbPicture out(columns, rows);
    n = std::max(n, 1);
    // An n by n grid of cells below the top 16 rows. Example: 320x256, n = 2: cells 160x120, cell
    // 3 at column 160, row 136.
    const int cellWidth = columns / n, cellHeight = (rows - 16) / n;
    for (int i = 0; i < n * n && i < static_cast<int>(pictures.size()); ++i) {
        const auto& p = pictures[static_cast<std::size_t>(i)];
        // Missing pictures and cells too small to draw leave their cell as the picture was
        // constructed.
        if (!p || cellWidth <= 0 || cellHeight <= 0)
            continue;
        scaleInto(*p, {0, 0, p->width(), p->height()}, out,
                  {(i % n) * cellWidth, 16 + (i / n) * cellHeight, cellWidth, cellHeight});
    }
    return out;
}

RepeaterStamp repeaterPictureStamp(const StationConfig& config)
{
    return readStamp(config, cfg::kRepeaterPictureStamp);
}

RepeaterStamp repeaterTimeStamp(const StationConfig& config)
{
    return readStamp(config, cfg::kRepeaterTimeStamp);
}

void stampRepeatedPicture(storage::RgbPicture& picture, const RepeaterStamp& timeStamp, const RepeaterStamp& stamp,
                          const MacroValues& values, const StyledTextPainter& painter)
{
    // The time stamp is drawn first, so the picture stamp covers it where they overlap; empty
    // texts are skipped.
    for (const RepeaterStamp* s : {&timeStamp, &stamp}) {
        if (s->text.empty())
            continue;
        // Macros are expanded before layout, so the width test measures the final text.
        const std::string text = expandMacros(s->text, values);
        int left = s->left, top = s->top;
        // Example: on a picture wider than 340 columns, a stamp at left 0 laid out 200 wide
        // reaches 171 and is drawn at left 300; on one taller than 256 rows, a top of 129 or more
        // moves 240 rows down.
        if (picture.width() > 340 && painter.layout(text, s->style).width + left >= 171)
            left += 300;
        if (picture.height() > 256 && top >= 129)
            top += 240;
        painter.draw(picture, text, left, top, s->style);
    }
}

} // namespace tellur::sstv
