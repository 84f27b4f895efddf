// The picture catalog: nine pages of SSTV pictures (received, five user pages, generated test
// pictures, beacon pictures, repeated), each a list of picture files with 80 x 60 thumbnails,
// kept in "CATALOG.CAT" with "CATALOG.BAK" as the previous version. Receiving adds to "Last
// Received" under the fixed name pattern and trims the page to the configured maximum.
//
// Threading: owned by one thread (the GUI thread or the CLI loop).
#pragma once

#include "core/event_log.h"
#include "sstv/sstv_receiver.h"
#include "storage/rgb_picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tellur::sstv {

inline constexpr int kCatalogPageCount = 9;
inline constexpr int kLastReceivedPage = 0;
inline constexpr int kTestPicturesPage = 6;
inline constexpr int kBeaconPage = 7;
inline constexpr int kLastRepeatedPage = 8;
inline constexpr int kThumbnailWidth = 80;
inline constexpr int kThumbnailHeight = 60;
inline constexpr int kTestPictureCount = 14;
inline constexpr std::string_view kCatalogFileName = "CATALOG.CAT";
inline constexpr std::string_view kCatalogBackupName = "CATALOG.BAK";
// A page holds at most this many entries: with every stored page full the catalog file stays
// below the size it is read back at.
inline constexpr std::size_t kMaxPageEntries = 1000;
// A thumbnail is made again only from a picture up to this size (4096 x 4096), and one load or
// rebuild reads pictures worth kThumbnailReloadPixels at most, each file counted as at least
// kThumbnailReloadMinimumCost: a damaged catalog cannot keep the station busy for minutes.
inline constexpr std::int64_t kMaxThumbnailSourcePixels = 4096LL * 4096;
inline constexpr std::int64_t kThumbnailReloadPixels = 64LL << 20;
inline constexpr std::int64_t kThumbnailReloadMinimumCost = 65536;
inline constexpr std::array<std::string_view, 5> kPictureFormats = {"PNG", "JPG", "PCX", "BMP", "TIF"};

std::string_view defaultPageCaption(int page);
std::string_view testPictureName(int index);
storage::RgbPicture testPicture(int index, int width, int height);
// The thumbnail of a picture: the whole picture letterboxed into 80 x 60.
storage::RgbPicture makeThumbnail(const storage::RgbPicture& picture);

// Where a picture file lives: media that may be taken out keep their catalog entries while absent
// and are asked for again.
enum class MediaKind { Fixed, Removable, CdRom };
MediaKind mediaKind(const std::filesystem::path& file);

// The file a picture without a file of its own is written to before it joins a page: next to
// the file it stands for, "<name> (n).<EXT>" with the first n from 0 that is free.
std::filesystem::path pictureCopyName(const std::filesystem::path& standsFor, int formatIndex);

struct CatalogPage {
    std::string caption;
    std::vector<std::filesystem::path> files;
    std::vector<storage::RgbPicture> thumbnails; // parallel to files
};

// The catalog file's content: pages 0..8 (page 6 stays empty, its pictures are generated).
// Files below the station folder are stored relative to it, so that a copied or moved station
// keeps its own pictures; others (and all, without a station folder) as they are.
using CatalogPages = std::array<CatalogPage, kCatalogPageCount>;
std::vector<std::uint8_t> encodeCatalog(const CatalogPages& pages, const std::filesystem::path& stationFolder = {});
// Empty on any damage: a short file, a wrong page count, an implausible count or thumbnail.
std::optional<CatalogPages> decodeCatalog(std::span<const std::uint8_t> bytes,
                                          const std::filesystem::path& stationFolder = {});

struct CatalogSettings {
    std::filesystem::path lastReceivedFolder; // also holds the catalog file
    std::filesystem::path lastRepeatedFolder;
    std::filesystem::path stationFolder; // paths below it are stored relative to it
    int formatIndex = 0;                 // SSTV_PictureFileFormat
    int maxPictures = 100;               // SSTV_Maxpics, 15..999
};

struct PictureInformation {
    std::string picture, path, type;
    int width = 0, height = 0, bitsPerPixel = 24, planes = 1;
    std::string compression, colours;
    std::uintmax_t bytes = 0;
};

// What the picture-information window shows of a file; empty when it is gone or unreadable.
std::optional<PictureInformation> pictureInformation(const std::filesystem::path& file);

class Catalog {
public:
    // Deletes a picture file the user removes from a page; the window puts it into the recycle bin.
    using FileRemover = std::function<bool(const std::filesystem::path&)>;

    Catalog(CatalogSettings settings, EventLog& log, FileRemover remover = {});

    void setSettings(const CatalogSettings& s) { m_settings = s; }
    const CatalogSettings& settings() const { return m_settings; }
    const CatalogPage& page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
    const CatalogPages& pages() const { return m_pages; }

    // Reads the catalog file, else its backup (each failure logged; a new station without
    // either file logs nothing), then drops entries whose file is gone, except on removable
    // media, which may come back.
    void load();
    // Writes the catalog file beside the old one and puts it in place once it reads back; the
    // previous readable catalog becomes the backup. False, logged, with the old files untouched,
    // when it cannot be written in full.
    bool save() const;

    // A received picture goes to the front of "Last Received" under "yyyymmdd hhnn <mode>.<EXT>";
    // the page is first trimmed below the maximum, oldest files deleted. Empty when the file
    // could not be written.
    std::optional<std::filesystem::path> addLastReceived(const storage::RgbPicture& picture, const CivilTime& start,
                                                         std::string_view modeName);
    std::optional<std::filesystem::path> addLastRepeated(const storage::RgbPicture& picture, const CivilTime& start,
                                                         std::string_view modeName);

    // A file on a page at a position (the end when out of range); its thumbnail is made from it.
    // False when the file is no picture or the page is full.
    bool addFile(int page, const std::filesystem::path& file, int at = -1);
    // A picture that has no file of its own: written under pictureCopyName, then added.
    std::optional<std::filesystem::path> addPictureCopy(int page, const storage::RgbPicture& picture,
                                                        const std::filesystem::path& standsFor, int at = -1);
    void removeEntry(int page, int index, bool deleteFile);
    void removeAll(int page, bool deleteFiles);
    // The file keeps its folder and extension; false when the name is taken or the rename fails.
    bool renameFile(int page, int index, std::string_view newStem);
    void renamePage(int page, std::string_view caption);
    // Pages 0 and 8 from their folder (newest name first); others rebuild their thumbnails.
    void rebuild(int page);
    std::optional<PictureInformation> information(int page, int index) const;

    // Thumbnail grid: 3 rows, (count + 2) / 3 columns, at least 5; entry i at (i / 3, i % 3).
    static int gridColumns(int count) { return std::max(5, (count + 2) / 3); }

private:
    std::optional<std::filesystem::path> addToFront(int page, const std::filesystem::path& folder,
                                                    const storage::RgbPicture& picture, const CivilTime& start,
                                                    std::string_view modeName);
    void trim(int page);
    struct ThumbnailReloads {
        std::int64_t budget = kThumbnailReloadPixels;
        int tooLarge = 0;
        int overBudget = 0;
    };
    // A thumbnail made from the file; blank when its size or the reload budget kept it from
    // being read; nullopt when the file is no readable picture.
    std::optional<storage::RgbPicture> reloadThumbnail(const std::filesystem::path& file,
                                                       ThumbnailReloads& reloads) const;
    void reportReloads(const ThumbnailReloads& reloads) const;
    bool removeFile(const std::filesystem::path& file) const;
    std::filesystem::path catalogFile() const { return m_settings.lastReceivedFolder / kCatalogFileName; }
    std::filesystem::path backupFile() const { return m_settings.lastReceivedFolder / kCatalogBackupName; }

    CatalogSettings m_settings;
    EventLog& m_log;
    FileRemover m_remover;
    CatalogPages m_pages;
};

} // namespace tellur::sstv
