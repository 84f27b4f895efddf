/*
 * Keeps the picture catalog: a fixed set of pages, each a list of picture files with a thumbnail
 * at the same index, saved as one binary file with a backup beside it. encodeCatalog and
 * decodeCatalog turn the pages into little-endian counts, length-prefixed texts and raw RGB
 * thumbnails through Writer and Reader, and skip the test pictures page, whose pictures
 * testPicture draws on demand. Catalog::load reads the catalog or else its backup, reloads missing
 * thumbnails under a shared pixel budget and drops vanished files on fixed disks. save writes and
 * verifies a temporary file before the old catalog becomes the backup. The add, trim, remove and
 * rename methods change files and thumbnails together so both lists keep equal lengths.
 */
#include "sstv/catalog.h"

#include "core/bounded_read.h"
#include "core/durable_file.h"
#include "core/numeric.h"
#include "core/safe_names.h"
#include "sstv/picture_fit.h"
#include "storage/picture_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tellur::sstv {

namespace {

// Indexed by page number; decodeCatalog puts the test pictures page's caption back from here,
// since that caption is never stored.
constexpr std::array<std::string_view, kCatalogPageCount> kPageCaptions = {
    "Last Received", "Page 1",        "Page 2",          "Page 3",       "Page 4",
    "Page 5",        "Test Pictures", "Beacon pictures", "Last repeated"};

// Entry i names the picture that testPicture(i, ...) draws.
constexpr std::array<std::string_view, kTestPictureCount> kTestPictureNames = {
    "Red Screen",    "Green Screen",  "Blue Screen",     "Cyan Screen",    "Magenta Screen",
    "Yellow Screen", "Black Screen",  "White Screen",    "Gray Screen",    "Coloured Screen",
    "Gray Step",     "Gray Step (2)", "Black Test Grid", "White Test Grid"};

// Fill colours of test pictures 0 to 8, in the order of their names above.
constexpr std::array<std::uint32_t, 9> kScreenColours = {
    storage::rgb(255, 0, 0),   storage::rgb(0, 128, 0),     storage::rgb(0, 0, 255),
    storage::rgb(0, 128, 255), storage::rgb(255, 0, 255),   storage::rgb(255, 255, 0),
    storage::rgb(0, 0, 0),     storage::rgb(255, 255, 255), storage::rgb(128, 128, 128)};

// Thumbnails larger than this are not ours: the file is damaged.
constexpr int kMaxStoredThumbnailSide = 1024;
// Upper bound on any entry or thumbnail count read from a file; a larger count makes the whole
// catalog unreadable.
constexpr std::int32_t kMaxEntries = 100000;

// The test pictures page alone is neither written nor read, because its pictures are drawn rather
// than kept in files.
bool stored(int page)
{
    return page != kTestPicturesPage;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A picture file kind by the last three letters of its name.
bool isPictureFile(const fs::path& file)
{
    // Compared upper-cased, so "sky.png" and "SKY.PNG" both look up "PNG" in kPictureFormats;
    // names shorter than three characters never match.
    const std::string name = upper(file.filename().string());
    if (name.size() < 3)
        return false;
    const std::string ext = name.substr(name.size() - 3);
    return std::find(kPictureFormats.begin(), kPictureFormats.end(), ext) != kPictureFormats.end();
}

// Integers go out as four little-endian bytes and texts as one length byte plus at most 255 bytes,
// so a longer path is stored cut to its first 255 bytes.
class Writer {
public:
    void i32(std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
    }
    void text(std::string_view s)
    {
        const std::size_t n = std::min<std::size_t>(s.size(), 255);
        bytes.push_back(static_cast<std::uint8_t>(n));
        bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::vector<std::uint8_t> bytes;
};

// Reads what Writer writes, over a span it does not own; each call returns false when the bytes
// run out, and the decoders give up at the first false.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : m_b(b) {}
    bool i32(std::int32_t& v)
    {
        if (m_pos + 4 > m_b.size())
            return false;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= std::uint32_t(m_b[m_pos + static_cast<std::size_t>(i)]) << (8 * i);
        m_pos += 4;
        // Assembled unsigned and then reinterpreted, so four 0xFF bytes come back as -1 and fail
        // the callers' range checks.
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool text(std::string& s)
    {
        if (m_pos >= m_b.size())
            return false;
        const std::size_t n = m_b[m_pos++];
        if (m_pos + n > m_b.size())
            return false;
        s.assign(reinterpret_cast<const char*>(m_b.data() + m_pos), n);
        m_pos += n;
        return true;
    }
    bool bytes(std::size_t n, std::span<const std::uint8_t>& out)
    {
        if (m_pos + n > m_b.size())
            return false;
        out = m_b.subspan(m_pos, n);
        m_pos += n;
        return true;
    }
    bool atEnd() const { return m_pos == m_b.size(); }

private:
    std::span<const std::uint8_t> m_b;
    std::size_t m_pos = 0;
};

// A page's thumbnail list: count, then per thumbnail width, height and its RGB bytes.
void writeThumbnails(Writer& w, const std::vector<storage::RgbPicture>& thumbs)
{
    // Each thumbnail is its width, its height and then width × height × 3 bytes, red, green and
    // blue per pixel in data() order.
    w.i32(static_cast<std::int32_t>(thumbs.size()));
    for (const auto& t : thumbs) {
        w.i32(t.width());
        w.i32(t.height());
        for (std::uint32_t px : t.data()) {
            w.bytes.push_back(storage::rgbRed(px));
            w.bytes.push_back(storage::rgbGreen(px));
            w.bytes.push_back(storage::rgbBlue(px));
        }
    }
}

bool readThumbnails(Reader& r, std::vector<storage::RgbPicture>& thumbs)
{
    std::int32_t count = 0;
    // Appends to thumbs, so the caller passes an empty list; a negative or oversized count fails
    // before the loop.
    if (!r.i32(count) || count < 0 || count > kMaxEntries)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t w = 0, h = 0;
        if (!r.i32(w) || !r.i32(h) || w < 1 || h < 1 || w > kMaxStoredThumbnailSide || h > kMaxStoredThumbnailSide)
            return false;
        std::span<const std::uint8_t> px;
        // The pixel bytes must be present before the picture is allocated, so a damaged size
        // cannot cost more memory than the file holds; the largest, 1024 × 1024 × 3, fits size_t.
        if (!r.bytes(std::size_t(w) * std::size_t(h) * 3, px))
            return false;
        storage::RgbPicture t(w, h);
        for (std::size_t k = 0; k < t.data().size(); ++k)
            t.data()[k] = storage::rgb(px[3 * k], px[3 * k + 1], px[3 * k + 2]);
        thumbs.push_back(std::move(t));
    }
    return true;
}

// Some 9000 thumbnails of 14400 bytes, beyond any real catalog: a catalog file that is an endless
// device (or a link to one) is refused rather than read until the memory runs out.
constexpr std::size_t kMaxCatalogBytes = std::size_t(128) << 20;

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& file)
{
    // The same limit that save checks the encoded size against, so any catalog save accepts can be
    // read again.
    return readFileAtMost<std::vector<std::uint8_t>>(file, kMaxCatalogBytes);
}

// The whole content, or false: a full disk must not pass for a written catalog.
bool writeNewFile(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    // The "x" in the mode makes fopen fail if the file already exists, so an existing file is
    // never written over.
    std::FILE* f = std::fopen(file.c_str(), "wbx");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Write errors may only show at flush or close, so both results count as well as the fwrite
    // count, and the file is closed even after a failed write.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Every page comes back with all its entries.
bool readsBack(const fs::path& file, const CatalogPages& pages)
{
    // No station folder is needed: only the entry counts of the stored pages are compared, and a
    // text or thumbnail that does not decode already fails.
    const auto bytes = readFile(file);
    const auto back = bytes ? decodeCatalog(*bytes) : std::nullopt;
    if (!back)
        return false;
    for (int p = 0; p < kCatalogPageCount; ++p)
        if (stored(p) && (*back)[std::size_t(p)].files.size() != pages[std::size_t(p)].files.size())
            return false;
    return true;
}

void drawThickLine(storage::RgbPicture& pic, int x0, int y0, int x1, int y1, std::uint32_t colour)
{
    // Steps along the longer axis and paints a 2 × 2 block at each point: from (0,0) to (4,2) the
    // steps are 4 and the points (0,0), (1,0), (2,1), (3,1), (4,2).
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        const int x = steps == 0 ? x0 : x0 + (x1 - x0) * i / steps;
        const int y = steps == 0 ? y0 : y0 + (y1 - y0) * i / steps;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                pic.setPixel(x + dx, y + dy, colour);
    }
}

void drawTestGrid(storage::RgbPicture& pic, std::uint32_t background, std::uint32_t line)
{
    const int w = pic.width(), h = pic.height();
    std::fill(pic.data().begin(), pic.data().end(), background);
    // Border lines run at w - 2 and h - 2 so that their 2-pixel thickness stays inside the
    // picture.
    drawThickLine(pic, 0, 0, w - 2, 0, line);
    drawThickLine(pic, 0, h - 2, w - 2, h - 2, line);
    drawThickLine(pic, 0, 0, 0, h - 2, line);
    drawThickLine(pic, w - 2, 0, w - 2, h - 2, line);
    // The circle is 720 straight segments around the centre, with a radius of 90 % of half the
    // height.
    const double radius = 0.9 * h / 2.0;
    const double cx = w / 2.0, cy = h / 2.0;
    const int segments = 720;
    for (int i = 0; i < segments; ++i) {
        const double a0 = 2 * M_PI * i / segments, a1 = 2 * M_PI * (i + 1) / segments;
        drawThickLine(pic, static_cast<int>(cx + radius * std::cos(a0)), static_cast<int>(cy + radius * std::sin(a0)),
                      static_cast<int>(cx + radius * std::cos(a1)), static_cast<int>(cy + radius * std::sin(a1)), line);
    }
    // For a width of 320 the spacing is 32: nine vertical lines at 32 to 288, and horizontal lines
    // at that spacing, five each way from the middle row, which is drawn twice.
    const int spacing = std::max<int>(static_cast<int>(roundHalfEven(w / 10.0)), 1);
    for (int i = 1; i <= 9; ++i)
        drawThickLine(pic, i * spacing, 0, i * spacing, h - 2, line);
    const int middle = h / 2;
    for (int i = 0; i < 5; ++i) {
        drawThickLine(pic, 0, middle - i * spacing, w - 2, middle - i * spacing, line);
        drawThickLine(pic, 0, middle + i * spacing, w - 2, middle + i * spacing, line);
    }
}

} // namespace

std::string_view defaultPageCaption(int page)
{
    return kPageCaptions[static_cast<std::size_t>(page)];
}
std::string_view testPictureName(int index)
{
    return kTestPictureNames[static_cast<std::size_t>(index)];
}

storage::RgbPicture testPicture(int index, int width, int height)
{
    storage::RgbPicture pic(width, height);
    const int w = pic.width(), h = pic.height();
    // 0 to 8 are solid fills; 9 shades red to green across and adds blue downwards; 10 and 11 are
    // grey ramps in opposite directions; 12 and 13 are the grid with background and line colour
    // swapped.
    if (index >= 0 && index < 9) {
        std::fill(pic.data().begin(), pic.data().end(), kScreenColours[static_cast<std::size_t>(index)]);
    } else if (index == 9) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // For a width of 320, x = 0 gives red 0 and green 255, and x = 160 gives red
                // roundHalfEven(127.5) = 128 and green 127.
                const auto red = static_cast<std::uint8_t>(roundHalfEven(double(x) * 255.0 / w));
                const auto blue = static_cast<std::uint8_t>(roundHalfEven(double(y) * 255.0 / h));
                pic.setPixel(x, y, storage::rgb(red, static_cast<std::uint8_t>(255 - red), blue));
            }
    } else if (index == 10 || index == 11) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int from = index == 10 ? x : w - 1 - x;
                // Integer division makes 32 equal grey bands: with a width of 320, x = 100 gives
                // 100 * 32 / 320 = 10 and a grey of 80.
                const auto g = static_cast<std::uint8_t>(from * 32 / w * 8);
                pic.setPixel(x, y, storage::rgb(g, g, g));
            }
    } else if (index == 12) {
        drawTestGrid(pic, storage::rgb(255, 255, 255), 0);
    } else if (index == 13) {
        drawTestGrid(pic, 0, storage::rgb(255, 255, 255));
    }
    return pic;
}

storage::RgbPicture makeThumbnail(const storage::RgbPicture& picture)
{
    storage::RgbPicture t(kThumbnailWidth, kThumbnailHeight);
    fitPicture(picture, t, false, 0);
    return t;
}

MediaKind mediaKind(const fs::path& file)
{
    const std::string s = file.string();
    // Only paths under /media/, /run/media/ or /mnt/ count as removable; load keeps missing files
    // there, since their medium may just be absent.
    if (!s.starts_with("/media/") && !s.starts_with("/run/media/") && !s.starts_with("/mnt/"))
        return MediaKind::Fixed;
    const std::string lower = [&] {
        std::string l = s;
        for (char& c : l)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    }();
    // Matched lower-cased: "/media/u/CDROM/a.jpg" is CdRom and "/mnt/usb/a.jpg" is Removable.
    return lower.find("cdrom") != std::string::npos || lower.find("/sr0") != std::string::npos ? MediaKind::CdRom
                                                                                               : MediaKind::Removable;
}

fs::path pictureCopyName(const fs::path& standsFor, int formatIndex)
{
    const std::string ext(kPictureFormats[static_cast<std::size_t>(std::clamp(formatIndex, 0, 4))]);
    const std::string stem = standsFor.stem().string();
    std::error_code ec;
    // The first free name wins: for "/p/sun.png" the candidates are "/p/sun (0).ext", "/p/sun
    // (1).ext" and so on, with ext taken from the clamped format index rather than the original
    // extension.
    for (int n = 0;; ++n) {
        fs::path candidate = standsFor.parent_path() / (stem + " (" + std::to_string(n) + ")." + ext);
        if (!fs::exists(candidate, ec))
            return candidate;
    }
}

fs::path storedCatalogPath(const fs::path& file, const fs::path& stationFolder)
{
    // Files below the station folder are stored relative to it, so the catalog still fits a moved
    // station: station /s and file /s/rx/a.png give rx/a.png; any other file keeps its path as
    // given.
    if (stationFolder.empty() || !staysBelow(stationFolder, file))
        return file;
    return file.lexically_normal().lexically_relative(stationFolder.lexically_normal());
}

fs::path loadedCatalogPath(const fs::path& stored, const fs::path& stationFolder)
{
    // The inverse of storedCatalogPath: relative entries are joined to the station folder, while
    // absolute and empty ones stay as they are.
    return stationFolder.empty() || stored.empty() || stored.is_absolute() ? stored : stationFolder / stored;
}

std::vector<std::uint8_t> encodeCatalog(const CatalogPages& pages, const fs::path& stationFolder)
{
    Writer w;
    // The last page index comes first and decodeCatalog requires exactly it; then the stored
    // captions, then each stored page's entry count, paths and thumbnails.
    w.i32(kCatalogPageCount - 1);
    for (int p = 0; p < kCatalogPageCount; ++p)
        if (stored(p))
            w.text(pages[static_cast<std::size_t>(p)].caption);
    for (int p = 0; p < kCatalogPageCount; ++p) {
        if (!stored(p))
            continue;
        const auto& page = pages[static_cast<std::size_t>(p)];
        w.i32(static_cast<std::int32_t>(page.files.size()));
        for (const auto& f : page.files)
            w.text(storedCatalogPath(f, stationFolder).string());
        writeThumbnails(w, page.thumbnails);
    }
    return std::move(w.bytes);
}

std::optional<CatalogPages> decodeCatalog(std::span<const std::uint8_t> bytes, const fs::path& stationFolder)
{
    Reader r(bytes);
    std::int32_t lastPage = 0;
    if (!r.i32(lastPage) || lastPage != kCatalogPageCount - 1)
        return std::nullopt;
    CatalogPages pages;
    for (int p = 0; p < kCatalogPageCount; ++p)
        if (stored(p) && !r.text(pages[static_cast<std::size_t>(p)].caption))
            return std::nullopt;
    for (int p = 0; p < kCatalogPageCount; ++p) {
        if (!stored(p))
            continue;
        auto& page = pages[static_cast<std::size_t>(p)];
        std::int32_t n = 0;
        if (!r.i32(n) || n < 0 || n > kMaxEntries)
            return std::nullopt;
        for (std::int32_t i = 0; i < n; ++i) {
            std::string file;
            if (!r.text(file))
                return std::nullopt;
            page.files.push_back(loadedCatalogPath(file, stationFolder));
        }
        if (!readThumbnails(r, page.thumbnails))
            return std::nullopt;
    }
    // Trailing bytes make the file unreadable, just as missing ones do.
    if (!r.atEnd())
        return std::nullopt;
    pages[kTestPicturesPage].caption = std::string(defaultPageCaption(kTestPicturesPage));
    return pages;
}

Catalog::Catalog(CatalogSettings settings, EventLog& log, FileRemover remover)
    : m_settings(std::move(settings)), m_log(log), m_remover(std::move(remover))
{
    for (int p = 0; p < kCatalogPageCount; ++p)
        m_pages[static_cast<std::size_t>(p)].caption = std::string(defaultPageCaption(p));
}

void Catalog::load()
{
    std::error_code ec;
    // With neither file present nothing is logged; with either one present, each failure to read
    // is logged and the backup is tried after the catalog.
    if (!fs::exists(catalogFile(), ec) && !fs::exists(backupFile(), ec))
        return; // a new station: nothing to restore, nothing to report
    std::optional<CatalogPages> loaded;
    if (auto bytes = readFile(catalogFile()))
        loaded = decodeCatalog(*bytes, m_settings.stationFolder);
    if (!loaded) {
        m_log.action("+++Failure loading catalog. Trying to restore from backup.");
        if (auto bytes = readFile(backupFile()))
            loaded = decodeCatalog(*bytes, m_settings.stationFolder);
        if (!loaded)
            m_log.action("+++Failure loading catalog backup.");
    }
    if (!loaded)
        return;
    ThumbnailReloads reloads;
    for (int p = 0; p < kCatalogPageCount; ++p) {
        auto& page = m_pages[static_cast<std::size_t>(p)];
        auto& from = (*loaded)[static_cast<std::size_t>(p)];
        // Only the captions of pages 0 to 5 come from the file; the others keep the defaults set
        // by the constructor.
        if (p <= 5)
            page.caption = from.caption;
        page.files = std::move(from.files);
        page.thumbnails = std::move(from.thumbnails);
        // Entries beyond kMaxPageEntries leave the page, but their files stay on disk.
        if (page.files.size() > kMaxPageEntries) {
            m_log.forcedAction("+++Catalog page \"" + page.caption +
                               "\": " + std::to_string(page.files.size() - kMaxPageEntries) + " entries beyond " +
                               std::to_string(kMaxPageEntries) + " not loaded (their files are kept)");
            page.files.resize(kMaxPageEntries);
        }
        // Thumbnails that did not come back are made again from the pictures.
        page.thumbnails.resize(std::min(page.thumbnails.size(), page.files.size()));
        for (std::size_t i = page.thumbnails.size(); i < page.files.size(); ++i)
            page.thumbnails.push_back(reloadThumbnail(page.files[i], reloads)
                                          .value_or(storage::RgbPicture(kThumbnailWidth, kThumbnailHeight)));
        // Walks backwards so that erasing an entry does not shift those still to be checked;
        // missing files on removable media stay listed.
        for (std::size_t i = page.files.size(); i-- > 0;) {
            if (!fs::exists(page.files[i], ec) && mediaKind(page.files[i]) == MediaKind::Fixed) {
                page.files.erase(page.files.begin() + static_cast<std::ptrdiff_t>(i));
                page.thumbnails.erase(page.thumbnails.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    reportReloads(reloads);
}

std::optional<storage::RgbPicture> Catalog::reloadThumbnail(const fs::path& file, ThumbnailReloads& reloads) const
{
    const storage::RgbPicture blank(kThumbnailWidth, kThumbnailHeight);
    // The budget is shared by every reload of one load or rebuild; once it is spent, each further
    // picture gets a blank without being read.
    if (reloads.budget <= 0) {
        ++reloads.overBudget;
        return blank;
    }
    const bool budgetLimits = reloads.budget < kMaxThumbnailSourcePixels;
    storage::PixelLimitScope limit(std::min(kMaxThumbnailSourcePixels, reloads.budget));
    storage::RgbPicture pic;
    const bool loaded = pic.load(file);
    // Each attempt costs at least kThumbnailReloadMinimumCost, so unreadable files also use up the
    // budget; a loaded 2000 × 1500 picture costs 3,000,000 pixels.
    reloads.budget -= std::max(loaded ? std::int64_t(pic.width()) * pic.height() : 0, kThumbnailReloadMinimumCost);
    if (loaded)
        return makeThumbnail(pic);
    // A file that fails for a reason other than its size counts as no picture: nullopt lets
    // rebuild drop it and load give it a blank.
    if (!limit.refusedLarger())
        return std::nullopt;
    // When the budget was below the per-picture limit, a refusal is counted against the budget;
    // otherwise it is counted against the picture's size.
    ++(budgetLimits ? reloads.overBudget : reloads.tooLarge);
    return blank;
}

void Catalog::reportReloads(const ThumbnailReloads& reloads) const
{
    if (reloads.tooLarge > 0)
        m_log.forcedAction("+++Catalog: " + std::to_string(reloads.tooLarge) +
                           " thumbnails left empty: pictures larger than 4096 x 4096 pixels are not read for them");
    if (reloads.overBudget > 0)
        m_log.forcedAction("+++Catalog: " + std::to_string(reloads.overBudget) +
                           " thumbnails left empty: too many pictures to read at once (Rebuild page makes them)");
}

bool Catalog::save() const
{
    std::error_code ec;
    fs::create_directories(m_settings.lastReceivedFolder, ec);
    const auto bytes = encodeCatalog(m_pages, m_settings.stationFolder);
    auto fail = [&](const std::string& why) {
        m_log.action("+++Failure saving catalog: " + why + ". The previous catalog is kept.");
        return false;
    };
    // readFile takes at most kMaxCatalogBytes, so a larger catalog could be written but never
    // loaded again.
    if (bytes.size() > kMaxCatalogBytes)
        return fail("it would be too large to be read again");
    // The new file is complete and proven readable before an old one goes: a kill or a full disk
    // at any moment leaves the catalog or its backup intact.
    const fs::path tmp = uniqueTempPath(catalogFile());
    if (!writeNewFile(tmp, bytes) || !readsBack(tmp, m_pages)) {
        fs::remove(tmp, ec);
        return fail("it could not be written in full");
    }
    // Only a readable catalog becomes the backup: a damaged one never replaces a good backup.
    const auto current = readFile(catalogFile());
    if (current && decodeCatalog(*current)) {
        // A second name first, so that there is a catalog file at every moment.
        const fs::path bakTmp = uniqueTempPath(backupFile());
        // The link gives the catalog a second name, and the rename moves that name over the
        // backup, so the catalog file itself stays in place throughout.
        bool backedUp = ::link(catalogFile().c_str(), bakTmp.c_str()) == 0;
        if (backedUp) {
            fs::rename(bakTmp, backupFile(), ec);
            backedUp = !ec;
        }
        if (!backedUp) {
            fs::remove(bakTmp, ec);
            // Where link fails, the catalog itself is renamed to the backup, and the new file then
            // takes the catalog's name.
            fs::rename(catalogFile(), backupFile(), ec); // a folder without hard links
        }
    }
    if (!replaceWithTempFile(tmp, catalogFile()))
        return fail("it could not be put in place");
    return true;
}

bool Catalog::removeFile(const fs::path& file) const
{
    // An injected remover decides how files go and what counts as removed; without one the file is
    // deleted outright.
    if (m_remover)
        return m_remover(file);
    std::error_code ec;
    return fs::remove(file, ec);
}

void Catalog::trim(int page)
{
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    // Clamped to 1..999, and the loop stops below the limit to leave room for the entry about to
    // be added: with 50 allowed and 50 listed, the last one goes and 49 remain.
    const auto limit = static_cast<std::size_t>(std::clamp(m_settings.maxPictures, 1, 999));
    const fs::path& folder = page == kLastRepeatedPage ? m_settings.lastRepeatedFolder : m_settings.lastReceivedFolder;
    while (pg.files.size() >= limit) {
        std::error_code ec;
        // Deleted, not put into the recycle bin; an entry naming a file elsewhere (a catalog
        // copied from another station) only leaves the page.
        if (staysBelow(folder, pg.files.back()))
            fs::remove(pg.files.back(), ec);
        // The back entries are the oldest, since new ones go to the front; file and thumbnail
        // leave together.
        pg.files.pop_back();
        pg.thumbnails.pop_back();
    }
}

std::optional<fs::path> Catalog::addToFront(int page, const fs::path& folder, const storage::RgbPicture& picture,
                                            const CivilTime& start, std::string_view modeName)
{
    // Trimmed before writing, so the page holds at most the limit once the new entry is in.
    trim(page);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A picture of the same minute and mode is kept: the later one gets a suffix.
    storage::PictureSaveOptions options; // as RgbPicture::save writes
    options.jpegQuality = 75;
    options.jpegSmoothing = 0;
    // The path returned is the one listed, not necessarily the name asked for.
    const auto placed = storage::writeNewPicture(folder / lastReceivedFileName(start, modeName, m_settings.formatIndex),
                                                 picture, options);
    if (!placed)
        return std::nullopt;
    const fs::path& file = *placed;
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    // A file written under the same name again is one entry.
    for (std::size_t i = 0; i < pg.files.size(); ++i)
        if (pg.files[i] == file) {
            pg.files.erase(pg.files.begin() + static_cast<std::ptrdiff_t>(i));
            pg.thumbnails.erase(pg.thumbnails.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    pg.files.insert(pg.files.begin(), file);
    pg.thumbnails.insert(pg.thumbnails.begin(), makeThumbnail(picture));
    return file;
}

std::optional<fs::path> Catalog::addLastReceived(const storage::RgbPicture& picture, const CivilTime& start,
                                                 std::string_view modeName)
{
    return addToFront(kLastReceivedPage, m_settings.lastReceivedFolder, picture, start, modeName);
}

std::optional<fs::path> Catalog::addLastRepeated(const storage::RgbPicture& picture, const CivilTime& start,
                                                 std::string_view modeName)
{
    return addToFront(kLastRepeatedPage, m_settings.lastRepeatedFolder, picture, start, modeName);
}

bool Catalog::addFile(int page, const fs::path& file, int at)
{
    // The test pictures page, a page out of range, a full page or a file that does not load is
    // refused without changing anything.
    if (!stored(page) || page < 0 || page >= kCatalogPageCount)
        return false;
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    if (pg.files.size() >= kMaxPageEntries)
        return false;
    storage::RgbPicture pic;
    if (!pic.load(file))
        return false;
    // A position outside 0..size appends: at = -1 on a page of 3 entries inserts at index 3.
    const auto pos =
        (at < 0 || at > static_cast<int>(pg.files.size())) ? pg.files.size() : static_cast<std::size_t>(at);
    pg.files.insert(pg.files.begin() + static_cast<std::ptrdiff_t>(pos), file);
    pg.thumbnails.insert(pg.thumbnails.begin() + static_cast<std::ptrdiff_t>(pos), makeThumbnail(pic));
    return true;
}

std::optional<fs::path> Catalog::addPictureCopy(int page, const storage::RgbPicture& picture, const fs::path& standsFor,
                                                int at)
{
    if (!stored(page) || page < 0 || page >= kCatalogPageCount)
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(standsFor.parent_path(), ec);
    storage::PictureSaveOptions options;
    options.jpegQuality = 75;
    options.jpegSmoothing = 0;
    // The copy is named after standsFor and then listed through addFile, which loads it again for
    // its thumbnail.
    const auto placed = storage::writeNewPicture(pictureCopyName(standsFor, m_settings.formatIndex), picture, options);
    if (!placed || !addFile(page, *placed, at))
        return std::nullopt;
    return placed;
}

void Catalog::removeEntry(int page, int index, bool deleteFile)
{
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    // An index out of range does nothing; with deleteFile the entry leaves the page whether or not
    // its file could be removed.
    if (index < 0 || index >= static_cast<int>(pg.files.size()))
        return;
    const auto i = static_cast<std::size_t>(index);
    if (deleteFile)
        removeFile(pg.files[i]);
    pg.files.erase(pg.files.begin() + static_cast<std::ptrdiff_t>(i));
    pg.thumbnails.erase(pg.thumbnails.begin() + static_cast<std::ptrdiff_t>(i));
}

void Catalog::removeAll(int page, bool deleteFiles)
{
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    // Every entry leaves the page even when removing its file fails.
    if (deleteFiles)
        for (const auto& f : pg.files)
            removeFile(f);
    pg.files.clear();
    pg.thumbnails.clear();
}

bool Catalog::renameFile(int page, int index, std::string_view newStem)
{
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    // The stem may not be empty or hold a slash, so the file stays in its folder and keeps its
    // extension; an existing target refuses the rename.
    if (index < 0 || index >= static_cast<int>(pg.files.size()) || newStem.empty() ||
        newStem.find('/') != std::string_view::npos)
        return false;
    const auto i = static_cast<std::size_t>(index);
    const fs::path to = pg.files[i].parent_path() / (std::string(newStem) + pg.files[i].extension().string());
    std::error_code ec;
    if (fs::exists(to, ec))
        return false;
    fs::rename(pg.files[i], to, ec);
    if (ec)
        return false;
    // Only the path changes; the thumbnail at this index still shows the same picture.
    pg.files[i] = to;
    return true;
}

void Catalog::renamePage(int page, std::string_view caption)
{
    if (page >= 1 && page <= 5)
        m_pages[static_cast<std::size_t>(page)].caption = std::string(caption);
}

void Catalog::rebuild(int page)
{
    auto& pg = m_pages[static_cast<std::size_t>(page)];
    ThumbnailReloads reloads;
    // The two folder pages are rebuilt from the picture files in their folder; the other pages
    // keep their entries and only get new thumbnails.
    if (page == kLastReceivedPage || page == kLastRepeatedPage) {
        const fs::path folder =
            page == kLastReceivedPage ? m_settings.lastReceivedFolder : m_settings.lastRepeatedFolder;
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file(ec) && isPictureFile(e.path()))
                files.push_back(e.path());
        // Sorted by file name in descending order, so when more than kMaxPageEntries are found,
        // the names that sort highest are kept.
        std::sort(files.begin(), files.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
        if (files.size() > kMaxPageEntries) {
            m_log.forcedAction("+++Catalog page \"" + pg.caption + "\": the " +
                               std::to_string(files.size() - kMaxPageEntries) + " oldest pictures beyond " +
                               std::to_string(kMaxPageEntries) + " not added");
            files.resize(kMaxPageEntries);
        }
        pg.files.clear();
        pg.thumbnails.clear();
        for (const auto& f : files)
            if (auto thumbnail = reloadThumbnail(f, reloads)) { // what is no picture stays out
                pg.files.push_back(f);
                pg.thumbnails.push_back(std::move(*thumbnail));
            }
    } else {
        // An entry whose reload gives nullopt keeps its old thumbnail.
        for (std::size_t i = 0; i < pg.files.size(); ++i)
            if (auto thumbnail = reloadThumbnail(pg.files[i], reloads))
                pg.thumbnails[i] = std::move(*thumbnail);
    }
    reportReloads(reloads);
}

std::optional<PictureInformation> Catalog::information(int page, int index) const
{
    const auto& pg = m_pages[static_cast<std::size_t>(page)];
    if (index < 0 || index >= static_cast<int>(pg.files.size()))
        return std::nullopt;
    return pictureInformation(pg.files[static_cast<std::size_t>(index)]);
}

std::optional<PictureInformation> pictureInformation(const fs::path& file)
{
    storage::RgbPicture pic;
    std::error_code ec;
    // The picture is loaded to learn its size, so a file that does not load gives nullopt.
    if (!fs::exists(file, ec) || !pic.load(file))
        return std::nullopt;
    PictureInformation info;
    info.picture = file.filename().string();
    info.path = file.parent_path().string();
    info.width = pic.width();
    info.height = pic.height();
    const std::string name = upper(info.picture);
    // The type is the upper-cased last three characters of the name; the compression follows from
    // it, and the colour count is the same text for every picture.
    info.type = name.size() >= 3 ? name.substr(name.size() - 3) : std::string();
    info.compression = info.type == "PNG"   ? "Deflate"
                       : info.type == "JPG" ? "JPEG"
                       : info.type == "PCX" ? "RLE"
                                            : "None";
    info.colours = "16777216";
    info.bytes = fs::file_size(file, ec);
    return info;
}

} // namespace tellur::sstv
