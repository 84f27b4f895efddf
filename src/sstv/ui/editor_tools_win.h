// The picture editors' companion windows: "Text tools" (TSelectFontWin: font, size, styles,
// rotation and the colour grid of the text tool, and the QSO data the macros stand for),
// "Picture processing" (TSSTVPalettewindow: brightness, contrast and the filters on the current
// editor) and the "Quicktext editor" (TQuicktextform: labels and texts of the quick texts).
// GUI thread; made by the editors' desk on first use, children of the SSTV-RX window.
#pragma once

#include "sstv/picture_editor.h"
#include "sstv/text_style.h"
#include "ui/myform.h"

#include <QPointer>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace tellur::ui {

class SstvEditorDesk;
class TBild;

// The 16 colours of the text tool: a left click picks the text colour, a right click the
// background colour.
class ColourGrid : public QWidget {
    Q_OBJECT
public:
    explicit ColourGrid(QWidget* parent = nullptr);
    void setColours(int foreground, int background);
    int foreground() const { return m_fg; }
    int background() const { return m_bg; }
    // The cell under a point of the widget, -1 outside.
    int cellAt(QPoint at) const;
    QPoint cellCentre(int index) const;

Q_SIGNALS:
    void foregroundChosen(int index);
    void backgroundChosen(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    QSize sizeHint() const override { return {4 * 22 + 2, 4 * 22 + 2}; }

private:
    int m_fg = 0;
    int m_bg = 1;
};

class TSelectFontWin : public TMyform {
    Q_OBJECT
public:
    TSelectFontWin(SstvEditorDesk& desk, QWidget* parent);
    ~TSelectFontWin() override;

    // Puts the focus into "CurrentCall", "CurrentHandle", "CurrentRSV" or "CurrentQSO".
    void focusField(const char* name);
    // "Set": asks for a number until a valid one or Cancel.
    void SetQSOButtonClick();
    // The style the controls show.
    sstv::TextStyle shownStyle() const;

private:
    void showStyle();
    void styleEdited();
    void showQso(int number);

    SstvEditorDesk& m_desk;
    bool m_showing = false;
    QComboBox* m_font = nullptr;
    QComboBox* m_size = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_underline = nullptr;
    QCheckBox* m_shadow = nullptr;
    QCheckBox* m_outline = nullptr;
    QRadioButton* m_transparent = nullptr;
    QRadioButton* m_opaque = nullptr;
    QSpinBox* m_rotation = nullptr;
    ColourGrid* m_colours = nullptr;
    QLineEdit* m_call = nullptr;
    QLineEdit* m_handle = nullptr;
    QLineEdit* m_rsv = nullptr;
    QLabel* m_qso = nullptr;
};

class TSSTVPalettewindow : public TMyform {
    Q_OBJECT
public:
    TSSTVPalettewindow(SstvEditorDesk& desk, QWidget* parent);

    sstv::ColourChoice modifier() const;
    // The sliders show the current editor's values for the chosen colours.
    void showAdjustments();

private:
    void brightnessMoved(int value);
    void contrastMoved(int value);
    void filter(const std::function<void(sstv::PictureEditor&, sstv::ColourChoice)>& op);
    TBild* editor() const;

    SstvEditorDesk& m_desk;
    bool m_showing = false;
    QComboBox* m_modifier = nullptr;
    QSlider* m_brightness = nullptr;
    QSlider* m_contrast = nullptr;
    QTimer* m_rebuild = nullptr;
};

class TQuicktextform : public TMyform {
    Q_OBJECT
public:
    TQuicktextform(SstvEditorDesk& desk, QWidget* parent);

    QTableWidget* grid() const { return m_grid; }
    // Takes the grid into the configuration.
    void OKButtonClick();
    // The selected entry takes the text tool's present style.
    void StyleButtonClick();
    void reload();

protected:
    void showEvent(QShowEvent* e) override;

private:
    SstvEditorDesk& m_desk;
    QTableWidget* m_grid = nullptr;
};

} // namespace tellur::ui
