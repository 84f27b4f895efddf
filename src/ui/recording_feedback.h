// What a receive window says in its status bar about a recording it decodes and about what it
// saves: the name of every saved file, and once the recording has ended and the session has
// finished the picture or save under way, what the recording gave ("1 picture saved: NAME",
// "no picture found", "N characters, M messages"). The FAX, SSTV and RTTY windows share it.
// GUI thread.
#pragma once

#include "core/receive_session.h"

#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace tellur::ui {

class RecordingFeedback {
public:
    // The label goes at the end of the status bar's row.
    RecordingFeedback(QWidget* statusBar, QBoxLayout* statusRow);

    // Once per timer tick, after the session's tick: what it has given so far, and, as they were
    // before the tick, whether a recording was being played into it and how many had been started.
    void tick(const ReceiveFindings& findings, bool playing, int playbacksStarted);
    // A file the window saved (a picture or text saved by hand).
    void saved(const QString& file);
    QLabel* label() const { return m_label; }

private:
    void show(const QString& text, const QString& tip);

    QLabel* m_label;
    ReceiveFindings m_last;
    ReceiveFindings m_atStart;
    int m_playback = 0;
    bool m_first = true;
    bool m_playing = false;
    bool m_ending = false;
};

} // namespace tellur::ui
