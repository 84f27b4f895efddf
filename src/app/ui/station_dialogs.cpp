/*
 * Runs the station's two modal dialogs and returns what they yield: the first-start help language,
 * and whether configuration was reset.
 */
#include "app/ui/station_dialogs.h"

#include "app/ui/small_windows.h"
#include "settings/ui/configuration_dialog.h"

namespace tellur::ui {

int StationDialogs::firstTimeLanguage(QWidget* parent, int current)
{
    TFirsttimeWin win(current, parent);
    // exec() blocks until the dialog closes; the language is read whether it was accepted or
    // rejected.
    win.exec();
    return win.language();
}

bool StationDialogs::configure(QWidget* parent, StationConfig& config, const ConfigurationEnvironment& env,
                               bool firstTime)
{
    TConfiguration dialog(config, env, firstTime, parent);
    dialog.exec();
    return dialog.configurationReset();
}

} // namespace tellur::ui
