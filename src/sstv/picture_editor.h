// The picture editor's engine: one picture being prepared for transmission with its loaded copy
// (the undo source), the base the filters work on, brightness and contrast, the text being
// written with the text tool (typed, or from quick texts with their macros), the QSO-number stamp
// that follows the QSO number, a pasted or dropped picture being placed, the selection, and the
// picture shown while it is transmitted. TBild translates mouse and keys into these calls.
//
// Threading: owned by its editor window (GUI thread); the transmitter works on a copy.
#pragma once

#include "sstv/picture_processing.h"
#include "sstv/text_macros.h"
#include "sstv/text_style.h"
#include "storage/rgb_picture.h"

#include <optional>
#include <string>
#include <vector>

namespace tellur::sstv {

class PictureEditor {
public:
    explicit PictureEditor(storage::RgbPicture picture);

    const storage::RgbPicture& picture() const { return m_picture; }
    // The picture as the transmitter stamps it (identification) while transmitting.
    storage::RgbPicture& picture() { return m_picture; }
    const storage::RgbPicture& loadedCopy() const { return m_loaded; }
    const storage::RgbPicture& base() const { return m_base; }
    bool modified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }

    // A new picture for the editor (a new transmit mode's size): picture, loaded copy and base
    // all take it; adjustments, stamp, insert and selection are forgotten.
    void replace(storage::RgbPicture picture);

    // --- processing ---
    const Adjustments& adjustments() const { return m_adjust; }
    // A slider moved: only stored; rebuild() (200 ms after the last change) shows it.
    void setBrightness(ColourChoice which, int value) { sstv::setBrightness(m_adjust, which, value); }
    void setContrast(ColourChoice which, int value) { sstv::setContrast(m_adjust, which, value); }
    void rebuild();
    void invert(ColourChoice which);
    void denoise(ColourChoice which);
    void soften();
    void sharpen();
    // "Undo Changes": the picture as loaded, no adjustments, no QSO stamp, not modified.
    void undo();

    // --- text tool ---
    bool textTool() const { return m_textTool; }
    void setTextTool(bool on);
    // The text as shown ("|" separates lines) and with its quick texts' macros unexpanded.
    std::string text() const;
    std::string rawText() const;
    bool holdsQsoMacroText() const { return containsQsoMacro(rawText()); }
    void typeCharacter(std::string_view utf8); // characters from 32 up
    void lineBreak();                          // Return
    void backspace();                          // removes the last character
    // Escape: the text is cleared; true when a quick text had switched the style, which then goes
    // back to the default.
    bool escape();
    // A quick text chosen from the menu: its text, expanded and as stored.
    void appendQuickText(std::string expanded, std::string raw);
    bool quickTextUsed() const { return m_quickTextUsed; }
    // Double click: the text is drawn into the picture for good at (left, top) in the style; a
    // text holding the QSO macro from a quick text becomes the QSO stamp. Nothing for no text.
    void placeText(int left, int top, const TextStyle& style, const StyledTextPainter& painter);
    // The picture with the text being written drawn over it (and the blinking cursor).
    storage::RgbPicture withFloatingText(int left, int top, const TextStyle& style, const StyledTextPainter& painter,
                                         bool cursor) const;

    struct QsoStamp {
        std::string rawText;
        int left = 0, top = 0;
        TextStyle style;
        TextRect area;             // what the text may cover
        storage::RgbPicture under; // the base under that area before the text
    };
    const std::optional<QsoStamp>& qsoStamp() const { return m_qsoStamp; }
    // The QSO number changed: the saved area goes back and the text is drawn anew.
    void restampQso(const MacroValues& values, const StyledTextPainter& painter);

    // --- inserting a picture ---
    // Refused in text-tool mode and while another insert waits.
    bool startInsert(storage::RgbPicture picture, int dropX, int dropY);
    bool insertPending() const { return m_insert.has_value(); }
    TextRect insertRect() const { return m_insert ? m_insert->rect : TextRect{}; }
    // The mouse moved: the rectangle follows with its bottom right; with the left button held its
    // right edge follows and the height keeps the picture's proportions.
    void moveInsert(int x, int y, bool leftButton);
    // Double click: the picture is stretched into the rectangle.
    void placeInsert();
    void cancelInsert() { m_insert.reset(); }

    // --- selection (right button, normal mode) ---
    void startSelection(int x, int y);
    void moveSelection(int x, int y);
    void endSelection();
    void clearSelection() { m_selection.reset(); }
    std::optional<TextRect> selection() const;
    // What a drag to another editor carries: the selection, else the whole picture.
    storage::RgbPicture dragPicture() const;

    // --- transmission ---
    void beginTransmission();
    bool transmitting() const { return m_transmitCopy.has_value(); }
    void setProgressRow(int row) { m_progressRow = row; }
    void setCutRow(int row) { m_cutRow = row; }
    int progressRow() const { return m_progressRow; }
    int cutRow() const { return m_cutRow; }
    // The identification stamp the transmitter drew goes again; the picture is as before.
    void endTransmission();
    // What the window shows while transmitting: an inverted band of 3 rows above the progress
    // row, grey cross hatching from the cut row down.
    storage::RgbPicture transmissionView() const;

private:
    struct Segment {
        std::string shown;
        std::string raw;
    };
    struct Insert {
        storage::RgbPicture picture;
        TextRect rect;
        double aspect = 1; // height / width
    };
    void baseChanged();
    void applyFilter(void (*filter)(storage::RgbPicture&, ColourChoice), ColourChoice which);

    storage::RgbPicture m_picture;
    storage::RgbPicture m_loaded;
    storage::RgbPicture m_base;
    Adjustments m_adjust;
    bool m_modified = false;

    bool m_textTool = false;
    std::vector<Segment> m_text;
    bool m_quickTextUsed = false;
    std::optional<QsoStamp> m_qsoStamp;

    std::optional<Insert> m_insert;
    std::optional<TextRect> m_selection;
    int m_selectX = 0, m_selectY = 0;
    bool m_selecting = false;

    std::optional<storage::RgbPicture> m_transmitCopy;
    int m_progressRow = 0;
    int m_cutRow = 0;
};

} // namespace tellur::sstv
