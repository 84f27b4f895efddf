/*
 * Keeps three pictures: the one as loaded, a base holding every edit, and the shown one, which is
 * the base with the current adjustments on top. Filters change the base and redo the shown
 * picture, while placing text or an inserted picture draws into the shown picture and makes it the
 * new base. Typed text is held as segments, each with its shown form and its raw form with macros.
 * A placed quick text with a QSO macro saves the pixels under it, so restampQso can paste them
 * back and draw the text again with new values.
 */
#include "sstv/picture_editor.h"

#include "core/numeric.h"
#include "sstv/picture_fit.h"

#include <algorithm>

namespace tellur::sstv {

namespace {

// Copies the pixels of r into a new picture of r's size; r must lie inside from, which clipped
// ensures for its callers here.
storage::RgbPicture copyArea(const storage::RgbPicture& from, const TextRect& r)
{
    storage::RgbPicture out(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            out.setPixel(x, y, from.getPixel(r.left + x, r.top + y));
    return out;
}

// Writes area back at r's place; area must be at least r's size.
void pasteArea(storage::RgbPicture& to, const storage::RgbPicture& area, const TextRect& r)
{
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            to.setPixel(r.left + x, r.top + y, area.getPixel(x, y));
}

// Clamps each edge into the picture; e.g. left -5 with width 20 on a 100-wide picture gives left
// 0, width 15, and a rectangle wholly outside gets width or height 0.
TextRect clipped(const TextRect& r, const storage::RgbPicture& p)
{
    const int l = std::clamp(r.left, 0, p.width()), t = std::clamp(r.top, 0, p.height());
    const int rr = std::clamp(r.right(), 0, p.width()), b = std::clamp(r.bottom(), 0, p.height());
    return {l, t, rr - l, b - t};
}

// The smallest rectangle that holds both a and b.
TextRect unite(const TextRect& a, const TextRect& b)
{
    const int l = std::min(a.left, b.left), t = std::min(a.top, b.top);
    return {l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

// Drops trailing UTF-8 continuation bytes (10xxxxxx) and then the lead byte, so a multi-byte
// character goes whole.
void removeLastCharacter(std::string& s)
{
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
        s.pop_back();
    if (!s.empty())
        s.pop_back();
}

} // namespace

PictureEditor::PictureEditor(storage::RgbPicture picture)
    : m_picture(std::move(picture)), m_loaded(m_picture), m_base(m_picture)
{
}

// Typed text is kept; the stamp is dropped because its saved pixels belong to the old base.
void PictureEditor::replace(storage::RgbPicture picture)
{
    m_picture = std::move(picture);
    m_loaded = m_picture;
    m_base = m_picture;
    m_adjust = {};
    m_qsoStamp.reset();
    m_insert.reset();
    m_selection.reset();
}

// Redoes the shown picture from the base with the current adjustments.
void PictureEditor::rebuild()
{
    m_picture = adjusted(m_base, m_adjust);
    m_modified = true;
}

// Text and pictures are placed into what the screen shows: that becomes the base, and the
// adjustments it was shown with are part of it now (applying them again would double them).
void PictureEditor::baseChanged()
{
    m_base = m_picture;
    m_adjust = {};
    m_modified = true;
}

void PictureEditor::applyFilter(void (*filter)(storage::RgbPicture&, ColourChoice), ColourChoice which)
{
    // Filters act on the base, so the adjustments stay applied exactly once on top.
    filter(m_base, which);
    m_picture = adjusted(m_base, m_adjust);
    m_modified = true;
}

void PictureEditor::invert(ColourChoice which)
{
    applyFilter(&invertPicture, which);
}

void PictureEditor::denoise(ColourChoice which)
{
    applyFilter(&denoisePicture, which);
}

void PictureEditor::soften()
{
    // A lambda without captures converts to the function pointer; the colour choice is ignored.
    applyFilter([](storage::RgbPicture& p, ColourChoice) { softenPicture(p); }, ColourChoice::All);
}

void PictureEditor::sharpen()
{
    applyFilter([](storage::RgbPicture& p, ColourChoice) { sharpenPicture(p); }, ColourChoice::All);
}

void PictureEditor::undo()
{
    // Typed text and a pending insert stay; the QSO stamp goes since its saved pixels no longer
    // match.
    m_base = m_loaded;
    m_picture = m_loaded;
    m_adjust = {};
    m_qsoStamp.reset();
    m_modified = false;
}

// --- text ---------------------------------------------------------------------------------------

void PictureEditor::setTextTool(bool on)
{
    m_textTool = on;
}

std::string PictureEditor::text() const
{
    std::string s;
    for (const auto& seg : m_text)
        s += seg.shown;
    return s;
}

std::string PictureEditor::rawText() const
{
    std::string s;
    for (const auto& seg : m_text)
        s += seg.raw;
    return s;
}

void PictureEditor::typeCharacter(std::string_view utf8)
{
    // Control characters and DEL are ignored.
    if (utf8.empty() || static_cast<unsigned char>(utf8.front()) < 32 || utf8.front() == '\x7f')
        return;
    // Typed text is its own macro-free segment; a quick text stays whole after it.
    if (m_text.empty() || m_text.back().shown != m_text.back().raw)
        m_text.push_back({});
    m_text.back().shown += utf8;
    m_text.back().raw += utf8;
}

void PictureEditor::lineBreak()
{
    typeCharacter("|");
}

void PictureEditor::backspace()
{
    if (m_text.empty())
        return;
    Segment& last = m_text.back();
    // Cutting into a quick text leaves what is shown, without its macros.
    removeLastCharacter(last.shown);
    // The shortened segment no longer expands macros, so raw becomes what is shown.
    last.raw = last.shown;
    if (last.shown.empty())
        m_text.pop_back();
}

bool PictureEditor::escape()
{
    m_text.clear();
    // Returns true when a quick text was appended since the last place or escape.
    const bool restore = m_quickTextUsed;
    m_quickTextUsed = false;
    return restore;
}

void PictureEditor::appendQuickText(std::string expanded, std::string raw)
{
    m_text.push_back({std::move(expanded), std::move(raw)});
    m_quickTextUsed = true;
}

void PictureEditor::placeText(int left, int top, const TextStyle& style, const StyledTextPainter& painter)
{
    const std::string shown = text();
    if (shown.empty())
        return;
    const std::string raw = rawText();
    baseChanged();
    // A stamp is remembered only for quick text whose raw form holds a QSO macro.
    if (m_quickTextUsed && containsQsoMacro(raw)) {
        const TextLayout l = painter.layout(shown, style);
        // The laid-out text's size with 10 and 5 items of margin.
        const TextRect asked{left, top, l.width + 10, l.height() + 5};
        QsoStamp stamp;
        stamp.rawText = raw;
        stamp.left = left;
        stamp.top = top;
        stamp.style = style;
        // A turned or outlined text reaches beyond the plain text's box.
        const TextRect reach =
            style.rotation != 0 || style.outline ? unite(asked, painter.bounds(shown, left, top, style)) : asked;
        stamp.area = clipped(reach, m_base);
        // Saved after baseChanged but before drawing, so these are the pixels the text covers.
        stamp.under = copyArea(m_base, stamp.area);
        m_qsoStamp = std::move(stamp);
    }
    painter.draw(m_picture, shown, left, top, style);
    // The adjustments were reset by baseChanged, so the shown picture with the text is the base as
    // it is.
    m_base = m_picture;
    m_text.clear();
    m_quickTextUsed = false;
}

storage::RgbPicture PictureEditor::withFloatingText(int left, int top, const TextStyle& style,
                                                    const StyledTextPainter& painter, bool cursor) const
{
    storage::RgbPicture shown = m_picture;
    // The cursor is drawn as a trailing underscore.
    const std::string t = text() + (cursor ? "_" : "");
    if (!t.empty())
        painter.draw(shown, t, left, top, style);
    return shown;
}

void PictureEditor::restampQso(const MacroValues& values, const StyledTextPainter& painter)
{
    if (!m_qsoStamp)
        return;
    const QsoStamp& s = *m_qsoStamp;
    // The old text is covered by its saved pixels first, then the raw text is expanded with the
    // new values and drawn at the same place and style.
    pasteArea(m_base, s.under, s.area);
    painter.draw(m_base, expandMacros(s.rawText, values), s.left, s.top, s.style);
    m_picture = adjusted(m_base, m_adjust);
    m_modified = true;
}

// --- insert -------------------------------------------------------------------------------------

bool PictureEditor::startInsert(storage::RgbPicture picture, int dropX, int dropY)
{
    // Refused while the text tool is on or another insert is pending.
    if (m_textTool || m_insert)
        return false;
    Insert in;
    // E.g. a 320x256 picture has aspect 0.8 and starts 100 wide and 80 high.
    in.aspect = double(picture.height()) / double(picture.width());
    in.picture = std::move(picture);
    in.rect.width = 100;
    in.rect.height = std::max<int>(1, static_cast<int>(roundHalfEven(100.0 * in.aspect)));
    // The drop point becomes the bottom-right corner, clamped to the picture's top-left.
    in.rect.left = std::max(0, dropX - in.rect.width);
    in.rect.top = std::max(0, dropY - in.rect.height);
    m_insert = std::move(in);
    return true;
}

void PictureEditor::moveInsert(int x, int y, bool leftButton)
{
    if (!m_insert)
        return;
    TextRect& r = m_insert->rect;
    // The left button resizes from the fixed top-left corner, keeping the aspect; otherwise the
    // rectangle moves with the pointer at its bottom-right.
    if (leftButton) {
        r.width = std::max(1, x - r.left);
        r.height = std::max<int>(1, static_cast<int>(roundHalfEven(r.width * m_insert->aspect)));
        return;
    }
    r.left = std::max(0, x - r.width);
    r.top = std::max(0, y - r.height);
}

void PictureEditor::placeInsert()
{
    if (!m_insert)
        return;
    const Insert& in = *m_insert;
    // Scaled into the shown picture, which baseChanged then makes the base.
    scaleInto(in.picture, {0, 0, in.picture.width(), in.picture.height()}, m_picture,
              {in.rect.left, in.rect.top, in.rect.width, in.rect.height});
    m_insert.reset();
    baseChanged();
}

// --- selection ----------------------------------------------------------------------------------

void PictureEditor::startSelection(int x, int y)
{
    m_selecting = true;
    m_selectX = x;
    m_selectY = y;
    m_selection = TextRect{x, y, 0, 0};
}

void PictureEditor::moveSelection(int x, int y)
{
    if (!m_selecting)
        return;
    // Normalised so dragging in any direction works; e.g. from (50,40) to (20,60) gives left 20,
    // top 40, 30 by 20.
    const int l = std::min(x, m_selectX), t = std::min(y, m_selectY);
    m_selection = TextRect{l, t, std::abs(x - m_selectX), std::abs(y - m_selectY)};
}

void PictureEditor::endSelection()
{
    m_selecting = false;
    if (m_selection) {
        *m_selection = clipped(*m_selection, m_picture);
        if (m_selection->empty())
            m_selection.reset();
    }
}

std::optional<TextRect> PictureEditor::selection() const
{
    return m_selection;
}

storage::RgbPicture PictureEditor::dragPicture() const
{
    // Without a selection the whole shown picture is dragged.
    if (m_selection && !m_selection->empty())
        return copyArea(m_picture, *m_selection);
    return m_picture;
}

// --- transmission -------------------------------------------------------------------------------

void PictureEditor::beginTransmission()
{
    // The copy lets endTransmission bring the picture back; the cut row starts at the height, so
    // nothing is hatched yet.
    m_transmitCopy = m_picture;
    m_progressRow = 0;
    m_cutRow = m_picture.height();
}

void PictureEditor::endTransmission()
{
    if (!m_transmitCopy)
        return;
    m_picture = std::move(*m_transmitCopy);
    m_transmitCopy.reset();
}

storage::RgbPicture PictureEditor::transmissionView() const
{
    storage::RgbPicture view = m_picture;
    // Inverts the low 24 bits of up to three rows just above the progress row; e.g. progress 10
    // marks rows 7 to 9.
    for (int y = std::max(0, m_progressRow - 3); y < std::min(m_progressRow, view.height()); ++y)
        for (auto& p : view.row(y))
            p ^= 0xFFFFFFu;
    for (int y = std::max(0, m_cutRow); y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if ((x + y) % 8 == 0 || (x - y + 8 * view.height()) % 8 == 0)
                view.setPixel(x, y, 0x808080);
    return view;
}

} // namespace tellur::sstv
