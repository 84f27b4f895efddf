// TBild: the SSTV picture editor window, one per picture, at the size of the transmit mode.
// The operator writes text into it with the text tool (fonts, styles, rotation, colours, the
// QSO macros and quick texts), drops or pastes pictures and places them, marks a selection to
// drag elsewhere, and adjusts the picture with the processing window; "Undo Changes" returns to
// the picture as loaded. The transmitter sends the most recently active editor and shows its
// progress here. The engine of all this is sstv::PictureEditor; the window translates.
//
// SstvEditorDesk owns the editors and what they share: the current editor, the text tool's mode
// and style, the QSO number, the quick-text menu and the companion windows ("Text tools",
// "Picture processing", "Quicktext editor"). It is the catalog's and the SSTV-RX window's
// SstvEditors.
//
// GUI thread. The desk is a child of the SSTV-RX window; editors are top-level windows parented
// to it and close with it.
#pragma once

#include "platform/qt_text_mask.h"
#include "sstv/picture_editor.h"
#include "sstv/sstv_transmitter.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/sstv_editors.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QTimer;

namespace tellur::ui {

class Dialogs;
struct StationContext;
class SstvEditorDesk;
class BildImage;
class TSelectFontWin;
class TSSTVPalettewindow;
class TQuicktextform;

class TBild : public QWidget {
    Q_OBJECT
public:
    TBild(SstvEditorDesk& desk, const QImage& picture, const QString& name, const QString& fileName,
          const QString& captionText, bool needsOwnFile, QWidget* parent);
    ~TBild() override;

    sstv::PictureEditor& editor() { return m_editor; }
    const sstv::PictureEditor& editor() const { return m_editor; }
    QImage picture() const;
    QString name() const { return m_name; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& file) { m_fileName = file; }
    bool needsOwnFile() const { return m_needsOwnFile; }
    void setNeedsOwnFile(bool on) { m_needsOwnFile = on; }
    QString captionText() const { return m_caption; }
    void setCaptionText(const QString& text);
    // The picture changed in the editor engine: repaint (and refresh the processing window).
    void pictureChanged();
    // The caption strip in red for the current editor.
    void setCurrentLook(bool current);
    // A new picture of the transmit mode's size, fitted again from its source.
    void refit(const storage::RgbPicture& fitted);
    // The picture it was made from: a pending insert's picture, else its file, else the loaded copy.
    storage::RgbPicture sourcePicture() const;

    // The text tool's text follows this point (picture coordinates).
    QPoint textPosition() const { return m_textAt; }
    void setTextPosition(QPoint at);
    // Keys of the text tool, as typed.
    void textKey(int key, const QString& text);
    void placeText();
    void quickText(int index);
    // A picture dropped or pasted at a point of the picture; false when refused.
    bool insertPicture(const QImage& picture, QPoint at);
    void placeInsert();
    void pasteFromClipboard();

    // Transmission (the SSTV transmitter drives these).
    void beginTransmission(bool afterRx);
    void setTransmitCaption(const QString& text) { setCaptionText(text); }
    void transmissionProgress(int row);
    void transmissionCut(int rows);
    void endTransmission();
    bool locked() const { return m_locked; }
    int sliderPosition() const { return m_sliderPosition; }
    void setSliderPosition(int position) { m_sliderPosition = position; }

    // The close query: refused while locked; a modified picture asks to be saved.
    bool FormCloseQuery();
    // Picture coordinates of a point of the paint box.
    QPoint toPicture(QPointF at) const;
    // The paint box point of the middle of a picture pixel.
    QPoint toScreen(QPoint picture) const;
    float scale() const;
    QWidget* paintBox() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class BildImage;
    QImage shownImage() const;
    void blink();
    void keepAspect();

    SstvEditorDesk& m_desk;
    sstv::PictureEditor m_editor;
    QString m_name;
    QString m_fileName;
    QString m_caption;
    QString m_captionBefore;
    bool m_needsOwnFile = false;
    bool m_locked = false;
    bool m_cursorOn = false;
    bool m_keepingAspect = false;
    bool m_closed = false;
    int m_sliderPosition = 256;
    QPoint m_textAt{10, 10};
    QLabel* m_captionLabel = nullptr;
    BildImage* m_image = nullptr;
    QTimer* m_blink = nullptr;
};

class SstvEditorDesk : public QObject, public SstvEditors {
    Q_OBJECT
public:
    SstvEditorDesk(StationContext& station, Dialogs& dialogs, QWidget* parent);
    ~SstvEditorDesk() override;

    void setCatalog(TCatalog* catalog) { m_catalog = catalog; }
    TCatalog* catalog() const { return m_catalog; }
    // The start of the last received picture, for "^E" and "^U".
    void setLastReception(std::function<std::optional<sstv::CivilTime>()> f) { m_lastReception = std::move(f); }
    // Who sends an editor's picture (the SSTV-RX window's transmitter), for the catalog's
    // "&Transmit" items.
    using TransmitHandler = std::function<void(TBild&, EditorPictureRequest::Transmit)>;
    void setTransmitHandler(TransmitHandler h) { m_transmit = std::move(h); }

    // SstvEditors
    void open(const EditorPictureRequest& request) override;
    std::optional<Current> current() const override;
    void saved(const QString& file) override;
    QList<QWidget*> windows() const override;
    void resizeAll(int width, int height) override;

    TBild* openEditor(const QImage& picture, const QString& name, const QString& fileName, const QString& captionText,
                      bool needsOwnFile);
    TBild* currentEditor() const { return m_current; }
    QList<TBild*> editors() const;
    void makeCurrent(TBild* editor);
    void editorClosing(TBild* editor);
    // Closes every editor (the SSTV window closes); with ask, modified pictures may be saved first.
    void closeAll(bool ask = false);

    StationContext& station() { return m_station; }
    Dialogs& dialogs() { return m_dialogs; }
    const sstv::StyledTextPainter& painter() const { return *m_painter; }
    sstv::MacroValues macroValues() const;
    // The picture the editors fit into: the transmit mode (Martin 1 for the Repeater row).
    int transmitRow() const;
    // A picture fitted to a mode (-1: the transmit mode) with the identification band of the
    // configured choice, or of the one given.
    storage::RgbPicture fitted(const storage::RgbPicture& source,
                               std::optional<sstv::IdentificationChoice> identification = std::nullopt,
                               int row = -1) const;

    // The text tool, in all editors at once (Ctrl+O / Ctrl+P, the catalog's text button).
    bool textTool() const { return m_textTool; }
    void setTextTool(bool on);
    // The style text is written in: the text tools' default, or a quick text's until Escape.
    const sstv::TextStyle& textStyle() const { return m_style; }
    void setTextStyle(const sstv::TextStyle& style);
    void useQuickTextStyle(const sstv::TextStyle& style);
    void restoreDefaultStyle();
    // The quick-text menu for an editor: the non-empty entries among the first 14 and
    // "Add/delete quick text".
    QMenu* quickTextMenu(TBild& editor);

    int qsoNumber() const;
    // Stores the number and re-stamps every editor holding the QSO macro.
    void setQsoNumber(int number);

    // The companion windows, made on first use.
    TSelectFontWin* textTools();
    TSSTVPalettewindow* processingWindow();
    TQuicktextform* quickTextEditor();
    void showTextTools(const char* focusField = nullptr);
    void showProcessing();
    void undoCurrent();
    void transmit(TBild& editor, EditorPictureRequest::Transmit how);

Q_SIGNALS:
    void currentChanged(tellur::ui::TBild* editor);
    void editorsChanged();
    void textToolChanged(bool on);
    void textStyleChanged();
    void qsoNumberChanged(int number);
    void editorPictureChanged(tellur::ui::TBild* editor);

private:
    StationContext& m_station;
    Dialogs& m_dialogs;
    QWidget* m_windowParent;
    QPointer<TCatalog> m_catalog;
    mutable platform::QtTextMaskRenderer m_renderer; // reentrant, holds no state
    std::unique_ptr<sstv::StyledTextPainter> m_painter;
    std::function<std::optional<sstv::CivilTime>()> m_lastReception;
    TransmitHandler m_transmit;
    QList<QPointer<TBild>> m_editors;
    QPointer<TBild> m_current;
    bool m_textTool = false;
    bool m_quickStyle = false;
    sstv::TextStyle m_style;
    QPointer<TSelectFontWin> m_textTools;
    QPointer<TSSTVPalettewindow> m_processing;
    QPointer<TQuicktextform> m_quickTexts;
    QMenu* m_quickMenu = nullptr;
};

// The fonts the text tool offers: the installed families, in the font database's order.
std::vector<std::string> installedFontFamilies();

} // namespace tellur::ui
