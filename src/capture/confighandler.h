// The capture overlay's fixed look: its colours, the darkening outside the
// selection and the buttons of its bar.
#pragma once

#include <QColor>
#include <QList>

class ConfigHandler
{
public:
    static QColor uiMainColor() { return QColor(0, 122, 204); }
    static QColor uiContrastColor() { return QColor(0, 122, 204); }
    static int contrastOpacity() { return 180; }
    static QList<int> buttons(); // the button types, in bar order
};
