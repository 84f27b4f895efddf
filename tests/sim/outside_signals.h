// Signals made outside this project (../shared/testdata/outside/): their audio, what each one
// carries, and the scores the decoder tests and the sensitivity table judge a reception by.
// Pictures score by normalised cross-correlation after resizing to the expected size, texts by
// the character error rate after upper-casing, dropping CR and collapsing blanks.
#pragma once

#include "signal/wave_source.h"
#include "storage/picture_files.h"
#include "storage/rgb_picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TELLUR_SHARED_DIR
#define TELLUR_SHARED_DIR "../shared"
#endif

namespace tellur::sim {

inline std::filesystem::path outsideDir()
{
    return std::filesystem::path(TELLUR_SHARED_DIR) / "testdata" / "outside";
}

// The whole file at 11025 S/s; throws with the reason when it cannot be read (a missing file
// is a broken test set, not a result).
inline std::vector<std::int16_t> outsideAudio(const std::string& relative)
{
    std::string error;
    auto source = signal::WaveSource::open(outsideDir() / relative, error);
    if (!source)
        throw std::runtime_error(relative + ": " + error);
    std::vector<std::int16_t> all, block(8192);
    while (const std::size_t n = source->read(block))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return all;
}

inline storage::RgbPicture outsidePicture(const std::string& relative)
{
    storage::RgbPicture p;
    if (!storage::readPicture(outsideDir() / relative, p))
        throw std::runtime_error(relative + ": cannot read the picture");
    return p;
}

inline std::string outsideText(const std::string& relative)
{
    std::ifstream f(outsideDir() / relative, std::ios::binary);
    if (!f)
        throw std::runtime_error(relative + ": cannot read the text");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Upper case, no CR, every run of blanks and line ends one space: how texts are compared.
inline std::string normalisedText(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == ' ' || c == '\n' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// Grey of each pixel of a picture scaled (nearest pixel) to width x height.
inline std::vector<double> greyScaled(const storage::RgbPicture& p, int width, int height)
{
    std::vector<double> g(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = p.getPixel(x * p.width() / width, y * p.height() / height);
            g[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                0.299 * ((v >> 16) & 255) + 0.587 * ((v >> 8) & 255) + 0.114 * (v & 255);
        }
    return g;
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return 0.0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Normalised cross-correlation of a received picture with the expected one, over its three
// colours (or grey), after scaling it to the expected size.
inline double pictureNcc(const storage::RgbPicture& received, const storage::RgbPicture& expected, bool grey = false)
{
    const int w = expected.width(), h = expected.height();
    if (grey)
        return correlation(greyScaled(received, w, h), greyScaled(expected, w, h));
    std::vector<double> a, b;
    a.reserve(std::size_t(w) * std::size_t(h) * 3);
    b.reserve(a.capacity());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = received.getPixel(x * received.width() / w, y * received.height() / h);
            const std::uint32_t q = expected.getPixel(x, y);
            for (int sh : {0, 8, 16}) {
                a.push_back((p >> sh) & 255);
                b.push_back((q >> sh) & 255);
            }
        }
    return correlation(a, b);
}

// How many lines late a received picture starts: the row shift (0..maxRows) under which its
// grey rows match the expected picture's best, both at the expected size. 0: the first line.
inline int linesLate(const storage::RgbPicture& received, const storage::RgbPicture& expected, int maxRows = 40)
{
    const int w = expected.width(), h = expected.height();
    const auto a = greyScaled(received, w, h), b = greyScaled(expected, w, h);
    int best = 0;
    double bestNcc = -2;
    for (int d = 0; d <= maxRows && d < h / 2; ++d) {
        // received row y shows expected row y + d
        const std::vector<double> ra(a.begin(), a.end() - static_cast<std::ptrdiff_t>(d) * w);
        const std::vector<double> rb(b.begin() + static_cast<std::ptrdiff_t>(d) * w, b.end());
        const double c = correlation(ra, rb);
        if (c > bestNcc + 1e-9) {
            bestNcc = c;
            best = d;
        }
    }
    return best;
}

// A FAX or APT picture against the expected one. The receiver's rows (any width) are scaled to
// the expected width; the best cyclic shift (where the line starts) and row offset are searched,
// as a picture started without phasing needs; grey is compared at 4 levels, as charts are read.
struct FaxScore {
    double ncc = 0;  // normalised cross-correlation of the grey, 0 without a picture
    double ncc4 = 0; // the same at 4 grey levels
    int late = 0;    // expected lines missing before the first received one (negative: extra lines)
    int slantPx = 0; // how far the line start moves from the top third to the bottom third
};

inline FaxScore faxScore(const std::vector<std::vector<std::uint8_t>>& received, const storage::RgbPicture& expected)
{
    FaxScore score;
    const int w = expected.width(), h = expected.height();
    const int n = static_cast<int>(received.size());
    if (n < 8 || received.front().empty())
        return score;
    const auto e = greyScaled(expected, w, h);
    // The luma of a grey pixel may come out a hair below its value (0.299 + 0.587 + 0.114 in
    // doubles): a grey of 64 is level 1, not 0.
    auto quantised = [](double g) { return std::floor(std::clamp(g, 0.0, 255.0) / 64.0 + 1e-9); };
    std::vector<double> r(static_cast<std::size_t>(n) * static_cast<std::size_t>(w));
    for (int y = 0; y < n; ++y) {
        const auto& row = received[static_cast<std::size_t>(y)];
        for (int x = 0; x < w; ++x)
            r[std::size_t(y) * std::size_t(w) + std::size_t(x)] = row[std::size_t(x) * row.size() / std::size_t(w)];
    }
    auto rAt = [&](int y, int x) { return r[std::size_t(y) * std::size_t(w) + std::size_t(((x % w) + w) % w)]; };
    auto eAt = [&](int y, int x) { return e[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
    // Correlation of received rows [y0, y1) shifted by (late, shift) with the expected ones.
    auto match = [&](int late, int shift, int y0, int y1, int step, bool fourLevels) {
        std::vector<double> a, b;
        for (int y = y0; y < y1; ++y) {
            const int ey = y + late;
            if (ey < 0 || ey >= h)
                continue;
            for (int x = 0; x < w; x += step) {
                a.push_back(fourLevels ? quantised(rAt(y, x + shift)) : rAt(y, x + shift));
                b.push_back(fourLevels ? quantised(eAt(ey, x)) : eAt(ey, x));
            }
        }
        return a.size() < 64 ? -1.0 : correlation(a, b);
    };
    // Coarse: every 4th column of every 8th row (rows all over the picture: charts repeat
    // themselves along a line).
    double best = -2;
    int bestLate = 0, bestShift = 0;
    auto coarse = [&](int late, int shift) { // correlation in one pass: this runs 27 000 times
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, count = 0;
        for (int y = std::max(0, -late); y < n && y + late < h; y += 8) {
            const double* rr = &r[std::size_t(y) * std::size_t(w)];
            const double* er = &e[std::size_t(y + late) * std::size_t(w)];
            for (int x = 0; x < w; x += 4) {
                const int xs = x + shift < w ? x + shift : x + shift - w;
                const double a = rr[xs], b = er[x];
                sa += a;
                sb += b;
                saa += a * a;
                sbb += b * b;
                sab += a * b;
                count += 1;
            }
        }
        if (count < 64)
            return -1.0;
        const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
        return va > 0 && vb > 0 ? (sab - sa * sb / count) / std::sqrt(va * vb) : 0.0;
    };
    for (int late = -80; late <= 40; late += 2)
        for (int shift = 0; shift < w; shift += 4) {
            const double c = coarse(late, shift);
            if (c > best) {
                best = c;
                bestLate = late;
                bestShift = shift;
            }
        }
    // Fine, on more rows.
    const int lateFrom = bestLate - 2, shiftFrom = bestShift - 4;
    for (int late = lateFrom; late <= lateFrom + 4; ++late)
        for (int shift = shiftFrom; shift <= shiftFrom + 8; ++shift) {
            const double c = match(late, shift, 0, n, 2, false);
            if (c > best + 1e-12) {
                best = c;
                bestLate = late;
                bestShift = shift;
            }
        }
    score.late = bestLate;
    score.ncc = std::max(0.0, match(bestLate, bestShift, 0, n, 1, false));
    score.ncc4 = std::max(0.0, match(bestLate, bestShift, 0, n, 1, true));
    auto shiftIn = [&](int y0, int y1) {
        int bestS = bestShift;
        double c0 = -2;
        for (int s = bestShift - 40; s <= bestShift + 40; ++s) {
            const double c = match(bestLate, s, y0, y1, 2, false);
            if (c > c0) {
                c0 = c;
                bestS = s;
            }
        }
        return bestS;
    };
    const int first = std::max(0, -bestLate), last = std::min(n, h - bestLate);
    if (last - first >= 30)
        score.slantPx = shiftIn(last - (last - first) / 3, last) - shiftIn(first, first + (last - first) / 3);
    return score;
}

} // namespace tellur::sim
