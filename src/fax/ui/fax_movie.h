// TFAXMovie: the movie window. Plays a movie frame by frame at a chosen rate, steps through it
// while paused, deletes a picture from it, and keeps its place and size for the movie that
// starts with the program. The frames come from the engine's AVI reader and are painted here.
// There is one movie window at a time; opening another closes it.
//
// GUI thread; parented to the main window, frees itself when closed.
#pragma once

#include "fax/avi_file.h"
#include "fax/movie_player.h"
#include "ui/myform.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace tellur::ui {

class Dialogs;
struct StationContext;
class MovieDisplay;

class TFAXMovie : public TMyform {
    Q_OBJECT
public:
    struct Placement {
        std::optional<QRect> bounds; // the window's frame geometry
        std::optional<int> rate;     // else the configured default
        std::optional<int> frame;    // reopened at this frame, paused; else it plays
    };

    // Opens a movie window, closing the one that is open.
    static TFAXMovie* open(StationContext& station, Dialogs& dialogs, const QString& file, QWidget* parent,
                           const Placement& placement = {});
    // The movie window that is open, if any.
    static TFAXMovie* current();

    ~TFAXMovie() override;

    bool loaded() const { return m_reader != nullptr; }
    const QString& fileName() const { return m_file; }
    int playbackRate() const;
    void setPlaybackRate(int rate);
    const fax::MoviePlayer* player() const { return m_player.get(); }
    // The frame on screen (empty while loading or after an error).
    const QImage& frame() const { return m_frame; }

    // The controls' handlers.
    void RunButtonClick();
    void PauseButtonClick();
    void PrevButtonClick();
    void NextButtonClick();
    void FirstButtonClick();
    void LastButtonClick();
    void DeleteButtonClick();
    void SaveposButtonClick();
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    TFAXMovie(StationContext& station, Dialogs& dialogs, const QString& file, QWidget* parent);
    bool load(const Placement& placement);
    void showFrame();
    void updateControls();
    void fitToFrame();
    void restartTimer();

    StationContext& m_station;
    Dialogs& m_dialogs;
    QString m_file;
    std::unique_ptr<fax::AviMovieReader> m_reader;
    std::unique_ptr<fax::MoviePlayer> m_player;
    storage::TDI8Bitmap m_picture;
    QImage m_frame;
    bool m_fitting = false;

    MovieDisplay* m_display = nullptr;
    QWidget* m_panel = nullptr;
    QToolButton* m_run = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_first = nullptr;
    QToolButton* m_last = nullptr;
    QToolButton* m_savepos = nullptr;
    QSlider* m_rate = nullptr;
    QLabel* m_rateDisp = nullptr;
    QLabel* m_step = nullptr;
    QTimer* m_timer = nullptr;

    static QPointer<TFAXMovie> s_current;
};

// The movie that starts with the program, when the configuration asks for it: its file (in the
// movies folder unless it names a folder), its stored place and size, the default rate.
TFAXMovie* openAutostartMovie(StationContext& station, Dialogs& dialogs, QWidget* mainWindow);

} // namespace tellur::ui
