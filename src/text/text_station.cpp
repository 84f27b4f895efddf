/*
 * Maps the station configuration to settings and runs the text engine. Ring items go through the
 * receiver's bit decoders or the PTC-II character reader. consume moves decoded characters into a
 * display queue, and flushDisplay moves that queue into the pane and the capture file. Framed
 * messages come back through storeMessage, which stores them, counts losses and tells the
 * listener. Without a store opened by open, messages are still framed but counted as lost, and
 * m_readIndex must be reset whenever the owner resets the ring.
 */
#include "text/text_station.h"

#include "core/config_file.h"
#include "core/event_log.h"
#include "core/numeric.h"
#include "core/station_config.h"
#include "settings/fax_mode_table.h"

#include <algorithm>
#include <system_error>

namespace tellur::text {

namespace fs = std::filesystem;

TextStationSettings textStationSettings(const StationConfig& config, const fs::path& stationFolder)
{
    TextStationSettings s;
    const double rate = config.dataRate();
    // A rate of zero or less keeps the default; 7350 items/s becomes 73500000.
    if (rate > 0)
        s.sampleRateE4 = static_cast<std::int64_t>(roundHalfEven(rate * 10000.0));
    s.ptc = config.interfaceType() == InterfacePtc2;
    s.textFolder = folderPath(config, StationFolder::TextmessagesLastReceived, stationFolder);
    s.databaseFolder = folderPath(config, StationFolder::NavtexDatabase, stationFolder);
    s.fileNameTemplate = config.str(cfg::kFaxFileNameFormat, cfg::kFaxFileNameFormatCapacity);
    s.enhanced = config.u8(cfg::kEnhancedReception) != 0;
    return s;
}

std::size_t storedTextRow(const StationConfig& config)
{
    const std::int8_t row = currentRttyModeRow(config);
    // A negative stored row, or one past the table, falls back to row 0.
    return row >= 0 && static_cast<std::size_t>(row) < kRttyModeRows ? static_cast<std::size_t>(row) : 0;
}

std::optional<std::size_t> firstFecRow(const StationConfig& config)
{
    for (std::size_t r = 0; r < kRttyModeRows; ++r)
        if (readRttyModeRow(config, r).type == RttyFec)
            return r;
    return std::nullopt;
}

TextStation::TextStation(TextStationSettings settings, TextStationListener& listener)
    : m_settings(std::move(settings)), m_listener(listener), m_rx(*this, m_settings.sampleRateE4)
{
    m_rx.setEnhanced(m_settings.enhanced);
}

TextStation::~TextStation() = default;

std::string TextStation::open(DayTime now)
{
    std::error_code ec;
    fs::create_directories(m_settings.textFolder, ec);
    std::string error;
    // A store that fails to open leaves m_store null and returns its message; the capture file is
    // opened regardless.
    try {
        m_store = std::make_unique<MessageStore>(m_settings.databaseFolder);
    } catch (const std::exception& e) {
        error = e.what();
    }
    m_capture.open(m_settings.textFolder, now);
    return error;
}

std::string TextStation::applySettings(TextStationSettings settings, DayTime now)
{
    // Only a changed text or database folder reopens the store and the capture file; the other
    // changes reach the receiver at the next applyMode.
    const bool moved =
        settings.textFolder != m_settings.textFolder || settings.databaseFolder != m_settings.databaseFolder;
    m_settings = std::move(settings);
    m_rx.setEnhanced(m_settings.enhanced);
    m_rx.setSampleRate(m_settings.sampleRateE4);
    if (!moved)
        return {};
    m_capture.close(now);
    return open(now);
}

void TextStation::applyMode(const RttyModeRecord& row)
{
    m_rx.applyMode(row);
    m_ptc.clearStatus();
    // Clearing the flag makes the next waiting status count as a new change to waiting.
    m_ptcWasWaiting = false;
}

void TextStation::decode(const SampleRing& ring, DayTime now)
{
    m_items.clear();
    const std::int32_t write = ring.writeSnapshot();
    // Reads from the last index up to the snapshot, wrapping through ringIndex; equal indices read
    // nothing.
    for (; m_readIndex != write; m_readIndex = ringIndex(std::int64_t{m_readIndex} + 1))
        m_items.push_back(ring.at(m_readIndex));
    decode(m_items, now);
}

void TextStation::decode(std::span<const std::uint16_t> items, DayTime now)
{
    if (!m_settings.ptc) {
        m_rx.processItems(items, now);
        return;
    }
    m_rx.addDecoded(m_ptc.read(items));
    // The modem reporting that the signal has gone closes the message being read: it is stored.
    const bool waiting = ptcStatusWaiting(m_ptc.status());
    // Only the change from receiving to waiting closes a message: consume frames the pending
    // characters first so they belong to it, then closeMessage ends it.
    if (waiting && !m_ptcWasWaiting) {
        consume(now);
        m_rx.framing().closeMessage();
    }
    m_ptcWasWaiting = waiting;
}

void TextStation::consume(DayTime now)
{
    const std::string chars = m_rx.consume(now);
    // Only non-empty text marks the pane changed and is queued.
    if (chars.empty())
        return;
    m_changed = true;
    m_displayQueue += chars;
}

std::string TextStation::flushDisplay()
{
    std::string shown = m_pane.flush(m_displayQueue);
    m_displayQueue.clear();
    m_capture.write(shown);
    return shown;
}

bool TextStation::running() const
{
    if (m_settings.ptc)
        return !ptcStatusWaiting(m_ptc.status());
    return m_rx.running();
}

bool TextStation::endOfInput()
{
    MessageFraming& framing = m_rx.framing();
    // The state is read before dropInProgress, the call that discards the message being read.
    const bool inProgress = framing.state() == 2;
    framing.dropInProgress();
    return inProgress;
}

void TextStation::close(DayTime now, EventLog* log)
{
    m_rx.framing().dropInProgress();
    m_capture.close(now);
    if (m_store && log)
        m_store->packAndLog(*log);
}

void TextStation::storeMessage(const FramedMessage& m)
{
    const bool navtex = m.kind == FramedMessage::Kind::Navtex;
    // Bulletins get a fixed quality of 1000; NAVTEX quality is computed from the joined lines.
    const int quality = navtex ? messageQuality(joinLines(m.lines)) : 1000;
    bool stored = false;
    // A loss is counted when the store's error count rises during this store call, or when there
    // is no store at all.
    const int errorsBefore = m_store ? m_store->storeErrors() : 0;
    if (m_store)
        stored = navtex ? m_store->storeNavtex(m.id, m.start, m.lines) : m_store->storeBulletin(m.id, m.start, m.lines);
    // Without a usable store every message is lost, not only those the database refused.
    if (!m_store || m_store->storeErrors() > errorsBefore)
        ++m_lostMessages;
    m_listener.messageFramed(m, quality, stored);
}

std::optional<std::string> TextStation::takeLostMessagesReport()
{
    if (m_lostMessages == m_lostReported)
        return std::nullopt;
    // Only losses since the previous report count: with 5 lost and 3 reported, the text names 2.
    const int lost = m_lostMessages - m_lostReported;
    m_lostReported = m_lostMessages;
    return lostMessagesText(lost, m_settings.databaseFolder / kMessageStoreFile);
}

std::optional<ScheduledTextSaveJob> scheduledSaveJob(const StationConfig& config, TextStation& station,
                                                     const RttyModeRecord& row, const std::string& eventFile,
                                                     DayTime reference)
{
    if (row.type != RttyBaudot)
        return std::nullopt;
    ScheduledTextSaveJob job;
    job.target = scheduledTextSave(station.settings().textFolder, station.settings().fileNameTemplate, eventFile,
                                   std::string(row.name.view()), reference);
    const auto& lines = station.pane().lines();
    job.lines.assign(lines.begin(), lines.end());
    // The FAX row index is capped at the last row, so a stored value past the table still reads a
    // row.
    const std::size_t faxRow = std::min<std::size_t>(fax::currentFaxModeRow(config), fax::kFaxModeRows - 1);
    job.maxFiles = fax::readFaxModeRow(config, faxRow).maxPictures;
    return job;
}

} // namespace tellur::text
