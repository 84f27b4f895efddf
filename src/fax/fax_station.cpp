/*
 * Joins a FAX receiver to the station's configuration, folders, clock, log and sink. The station
 * is handed to the receiver as *this, and its palette, mask, movie, clock and save methods serve
 * that receiver. tick feeds the receiver whole blocks from the ring and then polls. Saves go
 * through one FaxSaveThread, one at a time. The picture's info waits in m_savePicture until poll
 * or waitForSave takes the result and finishSave records it, tells the sink and may start the
 * command after reception. A scheduled event changes which pictures are kept and where the event's
 * end lies.
 */
#include "fax/fax_station.h"

#include "core/config_file.h"
#include "core/safe_names.h"
#include "fax/fax_assembly.h"
#include "fax/fax_header.h"
#include "fax/movie_tools.h"
#include "fax/palette_file.h"
#include "signal/demodulators.h"

#include <algorithm>

namespace tellur::fax {

FaxStation::FaxStation(SampleRing& ring, LevelHistogram& histogram, const StationConfig& config,
                       std::filesystem::path stationFolder, const WallClock& clock, EventLog& log, FaxStationSink& sink,
                       FaxStationServices services)
    : m_ring(ring), m_config(config), m_folder(std::move(stationFolder)), m_clock(clock), m_log(log), m_sink(sink),
      m_services(services), m_histogram(histogram)
{
    // In the body: the receiver's constructor asks for a palette, and m_rx must exist (empty) then.
    m_rx = makeFaxReceiver(config.u8(cfg::kEnhancedReception) != 0, ring, histogram, *this, log, &sink);
}

FaxStation::~FaxStation()
{
    // A save still running finishes before the station and its services go away.
    m_save.wait();
}

FaxReceiverSettings FaxStation::receiverSettings(const StationConfig& config,
                                                 const std::filesystem::path& stationFolder, const FaxInput& input)
{
    FaxReceiverSettings s;
    s.dataRate = signal::dataRateOrDefault(config.dataRate());
    s.soundcard = input.soundcard;
    s.ptc = input.ptc;
    s.fourteenBit = input.fourteenBit;
    // The input's autoLpm overrides the configuration flag only when it holds a value.
    s.autoLpm = input.autoLpm.value_or(config.flag(cfg::kFaxAutoLpm));
    s.squelchThreshold = config.u8(cfg::kFaxSquelchThreshold);
    // Either source turns auto save on, while clock synchronisation needs both the input and the
    // configuration.
    s.autoSave = input.saveEveryPicture || config.flag(cfg::kFaxAutoSave);
    s.autoPrint = config.flag(cfg::kFaxAutoPrint);
    s.synchronizeTime = input.synchronizeClock && config.flag(cfg::kFaxSynchronizeTime);
    s.synchronizeOffset = config.i32(cfg::kFaxSyncOffset);
    s.movieFormats = movieFormatList(config);
    s.masksFolder = folderPath(config, StationFolder::MasksPalettes, stationFolder);
    return s;
}

std::filesystem::path FaxStation::folderOf(StationFolder f) const
{
    return folderPath(m_config, f, m_folder);
}

double FaxStation::stationTime()
{
    return stationTimeDays(m_clock, m_config.useLocalTime());
}

void FaxStation::selectMode(const FaxModeRecord& mode, const FaxInput& input)
{
    // A mode folder chosen for one mode is dropped when the mode name changes and kept when it
    // stays the same.
    if (mode.name.view() != m_rx->mode().name.view())
        m_modeFolder.reset();
    m_input = input;
    const bool enhanced = enhancedFor(input);
    // The receiver is rebuilt only when its kind changes; findings() is non-null exactly for the
    // enhanced kind.
    if (enhanced != (m_rx->findings() != nullptr))
        m_rx = makeFaxReceiver(enhanced, m_ring, m_histogram, *this, m_log, &m_sink);
    m_rx->selectMode(mode, receiverSettings(m_config, m_folder, input));
}

std::filesystem::path FaxStation::modePictureFolder() const
{
    if (m_modeFolder)
        return *m_modeFolder;
    // For a mode named X this gives the picture folder (or the last-received FAX folder) followed
    // by X.
    return m_pictureFolder.value_or(folderOf(StationFolder::FaxLastReceived)) / std::string(m_rx->mode().name.str());
}

void FaxStation::applySettings(const FaxInput& input)
{
    m_input = input;
    m_rx->applySettings(receiverSettings(m_config, m_folder, input));
}

void FaxStation::tick()
{
    // The date scheduler's window edits the movie formats while this station runs.
    if (movieFormatList(m_config) != m_rx->settings().movieFormats)
        m_rx->applySettings(receiverSettings(m_config, m_folder, m_input));
    // A block is a fifth of a second of samples, rounded half-even and at least 1. At 11025 Hz
    // that is 2205 samples. Only whole blocks are fed; a remainder waits for the next tick.
    const auto block = static_cast<std::int32_t>(std::max<std::int64_t>(roundHalfEven(m_rx->sampleRate() / 5.0), 1));
    while (m_ring.available() >= block)
        m_rx->tickUpTo(ringIndex(std::int64_t(m_ring.readIndex()) + block));
    // Polling after feeding reports a save that finished in the meantime.
    poll();
}

void FaxStation::endOfInput()
{
    m_rx->tick();
    // End of input ends a picture under way as Stop would, with saving asked, and then waits for
    // that save.
    if (m_rx->state() != ReceptionState::Waiting)
        stopButton(true);
    waitForSave();
}

void FaxStation::startButton()
{
    m_rx->startButtonClick();
}

void FaxStation::autoButton()
{
    m_rx->autoButtonClick();
}

bool FaxStation::stopAsksToSave() const
{
    // Asks only outside an event, for a picture of more than 20 lines, and only with auto save or
    // auto print configured.
    return !m_event && m_rx->state() != ReceptionState::Waiting && m_rx->lineCount() > 20 &&
           (m_config.flag(cfg::kFaxAutoSave) || m_config.flag(cfg::kFaxAutoPrint));
}

void FaxStation::stopButton(bool save)
{
    // A picture of 20 lines or fewer is dropped unsaved. The receiver's stop runs in every case.
    if (m_rx->state() != ReceptionState::Waiting && m_rx->lineCount() > 20) {
        // A scheduled event's picture cut off by its end (an "APT off" reception ends so) is
        // kept as its entry says.
        if (m_event)
            keepEventPicture(m_rx->currentPictureInfo());
        else if (save)
            startSaveOf(m_rx->currentPictureInfo(), SaveReason::Explicit);
    }
    m_rx->stopButtonClick(false);
}

bool FaxStation::saveNow()
{
    // Refuses rather than waits: with no lines or a save still running it returns false, while
    // startSaveOf would block.
    if (m_rx->lineCount() <= 0 || m_save.running())
        return false;
    startSaveOf(m_rx->currentPictureInfo(), SaveReason::Explicit);
    return true;
}

void FaxStation::setScheduledEvent(std::optional<RunningEvent> event, std::function<void(double)> setEnd)
{
    m_event = std::move(event);
    m_setEventEnd = std::move(setEnd);
}

void FaxStation::schedulePhasingStarted()
{
    // The picture has begun: the event lasts its duration from now on.
    if (m_event && m_setEventEnd)
        m_setEventEnd(stationTime() + m_event->duration);
}

void FaxStation::scheduleEnd()
{
    if (m_event && m_setEventEnd)
        m_setEventEnd(0);
}

void FaxStation::keepEventPicture(const FinishedPicture& picture)
{
    if (!m_event)
        return;
    // A movie entry appends to its scheduled movie file whether or not the picture is also saved
    // or printed.
    if (m_event->movie) {
        const auto file = automovieFileForSchedule(folderOf(StationFolder::Movies), m_event->fileName,
                                                   m_config.flag(cfg::kAlwaysMovieDir));
        appendToMovieFile(file);
    }
    if (m_event->save || m_event->print)
        startSaveOf(picture, SaveReason::Event);
}

void FaxStation::clearPicture()
{
    m_rx->clearPicture();
}

void FaxStation::startSave(const FinishedPicture& picture)
{
    startSaveOf(picture, SaveReason::Automatic);
}

void FaxStation::startSaveOf(const FinishedPicture& picture, SaveReason reason)
{
    // One save at a time; the next picture's save waits for the one before.
    waitForSave();
    FaxSaveRequest request = saveRequestFromConfig(m_config, m_rx->mode(), picture, m_folder);
    if (m_pictureFolder)
        request.pictureFolder = *m_pictureFolder;
    if (m_modeFolder)
        request.modeFolder = *m_modeFolder;
    if (m_event) {
        request.scheduleRunning = true;
        request.scheduleEntryFile = m_event->fileName;
        request.scheduleFileName = m_config.str(cfg::kScheduleFile, cfg::kScheduleFileCapacity);
    }
    // An event takes save and print from its entry. Otherwise an explicit save always saves, and
    // an automatic one saves when every picture is asked for or auto save is configured; auto
    // print stays as configured.
    if (reason == SaveReason::Event) {
        request.autoSave = m_event->save;
        request.autoPrint = m_event->print;
    } else {
        request.autoSave = reason == SaveReason::Explicit || m_input.saveEveryPicture || request.autoSave;
    }
    // An inline save works on a copy in this thread and finishes at once, without m_savePicture.
    if (m_saveInline) {
        storage::TDI8Bitmap copy = m_rx->picture();
        finishSave(saveReceivedPicture(request, copy, m_services.text, m_services.printer), picture);
        return;
    }
    // The picture info waits here for poll, and the thread receives its own copy of the bitmap.
    m_savePicture = picture;
    m_save.start(std::move(request), m_rx->picture(), m_services.text, m_services.printer);
}

void FaxStation::waitForSave()
{
    m_save.wait();
    poll();
}

void FaxStation::poll()
{
    // Nothing pending, or the thread still running: a later poll or waitForSave collects it.
    if (!m_savePicture || m_save.running())
        return;
    // The result comes only once. Without one, the pending picture is dropped and finishSave is
    // not called.
    auto result = m_save.takeResult();
    const FinishedPicture picture = *m_savePicture;
    m_savePicture.reset();
    if (result)
        finishSave(*result, picture);
}

void FaxStation::finishSave(const FaxSaveResult& result, const FinishedPicture& picture)
{
    // The file is recorded even when nothing was written.
    m_lastSaved = result.file;
    if (result.templateRefused)
        m_log.error("+++The FAX file name format leaves the picture folder; the picture was saved as " +
                    result.file.filename().string());
    if (result.written)
        ++m_saved;
    m_sink.saveFinished(result, picture);
    // A scheduled event has its own command after, run by the scheduler when the event ends.
    if (!result.written || m_event)
        return;
    const auto command =
        pictures::commandAfterReception(m_config.str(cfg::kCommandAfterFaxRx, cfg::kCommandAfterFaxRxCapacity),
                                        m_lastSaved, folderOf(StationFolder::ExternalPrograms));
    if (command && m_services.commands)
        m_sink.commandStarted(*command, m_services.commands->start(*command));
}

bool FaxStation::saveAs(const std::filesystem::path& file)
{
    if (!saveDialogWritable(file))
        return false;
    storage::TDI8Bitmap copy = m_rx->picture();
    // The configured quality is one byte widened to the bitmap's 16-bit field.
    copy.jpegQuality = static_cast<std::uint16_t>(m_config.u8(cfg::kJpegQuality));
    const double start = m_rx->pictureStartTime();
    // A stamp is drawn only when it is configured, a text renderer exists and the picture's start
    // time is known (non-zero).
    if (m_config.flag(cfg::kFaxTimestamp) && m_services.text && start != 0.0)
        pictures::drawStamp(copy, *m_services.text,
                            pictures::stampText(start, m_config.str(cfg::kDateStampFormat, cfg::kStampFormatCapacity),
                                                m_config.str(cfg::kTimeStampFormat, cfg::kStampFormatCapacity),
                                                m_config.useLocalTime()));
    return copy.save(file);
}

void FaxStation::appendToMovie(const std::string& formatCode, const FinishedPicture&)
{
    appendToMovieFile(automovieFileForFormat(folderOf(StationFolder::Movies), formatCode));
}

void FaxStation::appendToMovieFile(const std::filesystem::path& file)
{
    m_sink.movieAppending(file);
    // A failure to create the folder is left for automovieAppend to report.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string damage;
    // The settings are held to their ranges: rate 1 to 20, resolution 1 to 4, pictures 5 to 999. A
    // configured rate of 0 becomes 1.
    const bool ok = automovieAppend(m_rx->picture(), file, std::clamp(m_config.i32(cfg::kMovieRate), 1, 20),
                                    std::clamp(m_config.i32(cfg::kMovieResolution), 1, 4),
                                    std::clamp(m_config.i32(cfg::kMaxMoviePictures), 5, 999), &damage);
    sayDamaged(damage);
    m_sink.movieAppended(file, ok);
}

void FaxStation::setClock(double stationTime)
{
    if (!m_services.clock)
        return;
    // Station time is in days. Subtracting the epoch day and scaling gives UTC milliseconds, so an
    // epoch-day value plus 1.5 gives 129600000. For local time the offset at the current UTC
    // instant is removed: 60 minutes takes off 3600000.
    std::int64_t utc = roundHalfEven((stationTime - double(kUnixEpochDays)) * kMillisPerDay);
    if (m_config.useLocalTime())
        utc -= std::int64_t(m_clock.utcOffsetMinutes(m_clock.utcMillis())) * 60000;
    std::string error;
    // Without the privilege this fails after every header; the error log hears of it once.
    if (!m_services.clock->setUtcMillis(utc, error) && !m_clockRefused) {
        m_clockRefused = true;
        m_log.error("+++The computer clock could not be set: " + error);
    }
}

bool FaxStation::loadPalette(const std::string& fileName)
{
    std::string damage;
    // A receiver under construction asks before m_rx holds it; its mode selection asks again.
    const bool fromFile = fax::loadPalette(folderOf(StationFolder::MasksPalettes), fileName, m_palette,
                                           m_rx ? &m_rx->picture() : nullptr, &damage);
    m_sink.paletteChanged();
    sayDamaged(damage);
    return fromFile;
}

void FaxStation::sayDamaged(const std::string& text)
{
    // Palettes are loaded at every picture: the same damage is said once.
    if (text.empty() || !m_saidDamage.insert(text).second)
        return;
    m_log.error("+++" + text);
    m_sink.stationFileDamaged(text);
}

bool FaxStation::loadMask(const std::string& formatCode, const std::string& paletteCode)
{
    const auto masks = folderOf(StationFolder::MasksPalettes);
    const auto file = findMask(masks, formatCode);
    // A mask needs its file and a palette read from file. The palette code is made safe as a name
    // and given ".psl".
    if (file.empty() || !loadPalette(safeNamePart(paletteCode) + ".psl"))
        return false;
    if (m_mask.load(file))
        return true;
    sayDamaged("mask " + file.filename().string() + " cannot be read as a picture: no mask is used");
    return false;
}

void FaxStation::applyMask(std::span<std::uint8_t> line, int lineCount)
{
    if (m_mask.isLoaded())
        m_mask.applyToLine(line, pictureRow(lineCount, m_rx->mode().maxLines, m_rx->mode().bottomToTop != 0),
                           m_config.flag(cfg::kFaxInvertMask));
}

} // namespace tellur::fax
