/*
 * Turns the station configuration into receive settings, clamping each window value into its
 * range, and runs the SstvStation that owns the receiver and the picture catalog. The station
 * passes itself to the receiver as its sink, so every receiver event arrives at the methods below
 * and is forwarded to the station's own sink. tick hands the ring to the receiver in blocks of a
 * fifth of a second of items. When the receiver ends a picture marked saved, the picture is
 * stamped with its start time, added to the catalog and may start the command after reception.
 */
#include "sstv/sstv_station.h"

#include "core/config_file.h"
#include "core/numeric.h"
#include "signal/demodulators.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace tellur::sstv {

SstvStationSettings sstvStationSettings(const StationConfig& config, const fs::path& stationFolder)
{
    SstvStationSettings s;
    // The SSTV items always come as 0..255 on the soundcard scale, except from the PTC-II.
    s.rx.interfaceType = config.interfaceType() == kInterfacePtcII ? kInterfacePtcII : kInterfaceSoundcard;
    s.rx.dataRate = signal::dataRateOrDefault(config.dataRate());
    s.rx.repeaterFrequencyHz = config.i32(cfg::kRepeaterFrequency);
    s.rx.repeaterBandwidthHz = config.i32(cfg::kRepeaterBandwidth);
    // Out-of-range values are pulled to the nearest bound, e.g. 5 becomes 10 and 50 becomes 40.
    s.rx.maxMissingSyncs = std::clamp(config.i32(cfg::kSstvMaxMissingSyncs), 10, 40);
    s.rx.savePercentage = std::clamp(config.i32(cfg::kSstvSavePercentage), 10, 80);
    s.rx.qrmMode = config.flag(cfg::kSstvQrmMode);
    s.rx.enhanced = config.u8(cfg::kEnhancedReception) != 0;
    s.catalog.lastReceivedFolder = folderPath(config, StationFolder::SstvLastReceived, stationFolder);
    s.catalog.lastRepeatedFolder = folderPath(config, StationFolder::SstvLastRepeated, stationFolder);
    s.catalog.stationFolder = stationFolder;
    s.catalog.formatIndex = std::clamp(config.i32(cfg::kSstvPictureFormat), 0, 4);
    s.catalog.maxPictures = std::clamp(config.i32(cfg::kSstvMaxPictures), 15, 999);
    s.commandAfterRx = config.str(cfg::kSstvCommandAfterRx, cfg::kSstvCommandCapacity);
    s.externalProgramsFolder = folderPath(config, StationFolder::ExternalPrograms, stationFolder);
    s.localTime = config.useLocalTime();
    s.dateFormat = config.str(cfg::kDateStampFormat, cfg::kStampFormatCapacity);
    s.timeFormat = config.str(cfg::kTimeStampFormat, cfg::kStampFormatCapacity);
    return s;
}

SstvTxSettings transmitSettings(const StationConfig& config, int interfaceType)
{
    SstvTxSettings s;
    s.interfaceType = interfaceType;
    s.dataRate = signal::dataRateOrDefault(config.dataRate());
    s.txRateOffset = config.txRateOffset();
    s.callSign = config.callsign();
    s.cwIdAfter = config.flag(cfg::kCwIdAfter);
    return s;
}

namespace {

std::function<CivilTime()> civilClock(const WallClock* clock, bool localTime)
{
    // Without a wall clock the receiver gets an empty function.
    if (!clock)
        return {};
    // Captures the pointer, so the clock must outlive the station and every receiver built from
    // it.
    return [clock, localTime] {
        const DateTime t = dateTimeFromMillis(stationTimeMillis(*clock, localTime));
        return CivilTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
    };
}

} // namespace

SstvStation::SstvStation(const SstvStationSettings& settings, SampleRing& ring, LevelHistogram& histogram,
                         EventLog& log, SstvStationSink* sink, const WallClock* clock, TextMaskRenderer* text,
                         pictures::CommandStarter* commands, Catalog::FileRemover remover)
    : m_settings(settings), m_ring(ring), m_histogram(histogram), m_clock(clock), m_log(log), m_sink(sink),
      m_text(text), m_commands(commands), m_catalog(settings.catalog, log, std::move(remover)),
      m_rx(makeSstvReceiver(settings.rx, ring, histogram, this, civilClock(clock, settings.localTime)))
{
}

void SstvStation::reconfigure(const SstvStationSettings& settings)
{
    // The picture is moved out before the assignment below destroys the old receiver.
    storage::RgbPicture last = std::move(m_rx->picture());
    m_settings = settings;
    m_catalog.setSettings(settings.catalog);
    m_rx = makeSstvReceiver(settings.rx, m_ring, m_histogram, this, civilClock(m_clock, settings.localTime));
    // The last picture stays for the window's picture commands ("Add to last received", copy).
    m_rx->picture() = std::move(last);
}

std::int32_t SstvStation::blockItems() const
{
    // A fifth of a second of items, e.g. 7350 / 5 = 1470; at least 1 so the loop in tick always
    // advances.
    return static_cast<std::int32_t>(std::max<std::int64_t>(roundHalfEven(m_settings.rx.dataRate / 5.0), 1));
}

void SstvStation::tick()
{
    const std::int32_t block = blockItems();
    // Only whole blocks go to the receiver; a shorter remainder waits for a later tick.
    while (m_ring.available() >= block)
        m_rx->tickUpTo(ringIndex(std::int64_t(m_ring.readIndex()) + block));
}

void SstvStation::endOfInput()
{
    const std::vector<std::uint16_t> silence(static_cast<std::size_t>(blockItems()), 0);
    // At most 300 blocks, 60 seconds of zero items at five blocks a second, stopping as soon as
    // the picture has ended.
    for (int i = 0; m_rx->receiving() && i < 60 * 5; ++i) {
        m_ring.append(silence);
        tick();
        // In QRM mode, from block 226 on (after 45 seconds) the picture is asked to end on every
        // block.
        if (m_settings.rx.qrmMode && i > 45 * 5)
            m_rx->stopPicture();
    }
}

void SstvStation::stampTime()
{
    const auto start = m_rx->pictureStartTime();
    // Stamps only with the timestamp setting on, a text renderer and a known start time.
    if (!m_settings.timestamp || !m_text || !start)
        return;
    const auto name = receiveMode(m_rx->receivedMode()).name;
    drawReceivedTimeStamp(
        m_rx->picture(), *m_text,
        receivedTimeStampText(*start, m_settings.dateFormat, m_settings.timeFormat, m_settings.localTime, name));
}

std::optional<fs::path> SstvStation::addToLastReceived()
{
    stampTime();
    const int row = m_rx->receivedMode();
    // Without a start time the catalog gets CivilTime's defaults, 2000-01-01 00:00:00.
    const auto start = m_rx->pictureStartTime().value_or(CivilTime{});
    auto file = m_catalog.addLastReceived(m_rx->picture(), start, receiveMode(row).name);
    // A failed write is counted, logged and reported to the sink; nothing else happens.
    if (!file) {
        ++m_failed;
        m_log.error("+++Could not write picture into " + m_settings.catalog.lastReceivedFolder.string());
        if (m_sink)
            m_sink->pictureNotStored(m_settings.catalog.lastReceivedFolder);
        return std::nullopt;
    }
    ++m_stored;
    m_lastStored = *file;
    if (m_sink)
        m_sink->pictureStored(*file, row, m_rx->currentRow());
    // The command after reception runs only outside a scheduler event, with a starter, and when
    // one is configured for this file.
    if (!m_schedulerEvent && m_commands)
        if (auto cmd =
                pictures::commandAfterReception(m_settings.commandAfterRx, *file, m_settings.externalProgramsFolder))
            m_commands->start(*cmd);
    return file;
}

void SstvStation::modeDisplayChanged(std::int32_t mode)
{
    if (m_sink)
        m_sink->modeDisplayChanged(mode);
}

void SstvStation::syncFrequency(int value)
{
    if (m_sink)
        m_sink->syncFrequency(value);
}

void SstvStation::pictureStarted(int row)
{
    if (m_sink)
        m_sink->pictureStarted(row);
}

void SstvStation::rowsChanged(int first, int end)
{
    if (m_sink)
        m_sink->rowsChanged(first, end);
}

void SstvStation::lineDecoded(std::int32_t position, std::int32_t items, bool synced)
{
    if (m_sink)
        m_sink->lineDecoded(position, items, synced);
}

void SstvStation::failbarChanged(int value, int maximum, bool red)
{
    if (m_sink)
        m_sink->failbarChanged(value, maximum, red);
}

void SstvStation::pictureEnded(bool saved, int row, int rows)
{
    if (m_sink)
        m_sink->pictureEnded(saved, row, rows);
    // The sink hears the end first; a saved picture then goes into the catalog.
    if (saved)
        addToLastReceived();
}

void drawReceivedTimeStamp(storage::RgbPicture& picture, TextMaskRenderer& text, std::string_view stamp)
{
    FontSpec font;
    font.family = "arial";
    font.pointSize = 16;
    font.bold = true;
    const TextMask mask = text.render(stamp, font);
    // The stamp sits 20 rows above the bottom, e.g. row 236 of a 256-row picture.
    const int left = 5, top = picture.height() - 20;
    // A black copy shifted one pixel right and down is drawn first, then white on top, giving a
    // shadow; mask values of 128 or more count as ink.
    for (int pass = 0; pass < 2; ++pass) {
        const int shift = pass == 0 ? 1 : 0;
        const std::uint32_t colour = pass == 0 ? 0u : storage::rgb(255, 255, 255);
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                if (mask.at(x, y) >= 128)
                    picture.setPixel(left + x + shift, top + y + shift, colour);
    }
}

} // namespace tellur::sstv
