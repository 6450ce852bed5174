/*
 * Builds the picker's single row: three thickness buttons made from the thicknesses table, a
 * swatch, and a grid of colour cells, each cell named by its colour string. Clicks are told apart
 * through sender(): a colour cell's object name becomes m_colorName and repaints the swatch, and a
 * thickness button's object name is looked up in the table to set m_thickness. drawColor turns the
 * stored name back into a QColor through colorFromName, only for names in the colour list.
 */
#include "capture/qcolorpicker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// name becomes the button's object name and is the key onThicknessClicked matches; width is what
// thickNess() then returns.
struct Thickness
{
    const char *name;
    int width;
    const char *picture;
};

const Thickness thicknesses[] = {
    {"minBtn", 1, ":/resource/ScreenShot/line_weight_3.png"},
    {"midBtn", 4, ":/resource/ScreenShot/line_weight_4.png"},
    {"largeBtn", 8, ":/resource/ScreenShot/line_weight_5.png"},
};

} // namespace

QColorPicker::QColorPicker(QWidget *parent) : QWidget(parent), m_swatch(new QPushButton(this))
{
    setObjectName(QStringLiteral("QColorPicker"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(300, 48);
    setStyleSheet(QStringLiteral(
        "QWidget#QColorPicker\n{\n\tbackground-color:rgb(229,240,239);\n\tborder-radius:2px;\n}"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(4);
    // Object names must stay distinct within the table, or one click would match more than one
    // entry and the last would win.
    for (const Thickness &thickness : thicknesses) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(thickness.name));
        button->setFixedSize(32, 32);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(QIcon(QLatin1String(thickness.picture)));
        button->setIconSize(QSize(24, 24));
        connect(button, &QPushButton::clicked, this, &QColorPicker::onThicknessClicked);
        row->addWidget(button);
    }
    row->addSpacing(8);

    m_swatch->setFixedSize(38, 38);
    m_swatch->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_swatch);
    auto *cells = new QGridLayout;
    cells->setSpacing(2);
    const QStringList &names = colorNames();
    // Cell i goes to row i/8, column i%8: index 10 lands at row 1, column 2, so the sixteen names
    // fill two rows of eight.
    for (int i = 0; i < names.size(); ++i) {
        auto *cell = new QPushButton(this);
        // The colour string is both the cell's object name, read back in onColorClicked, and its
        // style-sheet colour.
        cell->setObjectName(names.at(i));
        cell->setFixedSize(12, 12);
        cell->setFocusPolicy(Qt::NoFocus);
        cell->setStyleSheet(
            QStringLiteral("QPushButton{border:none;background-color: %1;}").arg(names.at(i)));
        connect(cell, &QPushButton::clicked, this, &QColorPicker::onColorClicked);
        cells->addWidget(cell, i / 8, i % 8);
    }
    row->addLayout(cells);
    row->addStretch();
    // Paints the swatch with the default red before any click.
    showChosenColor();
}

const QStringList &QColorPicker::colorNames()
{
    // A function-local static, built once and shared by every picker; its order sets each cell's
    // place in the grid.
    static const QStringList names = {
        QStringLiteral("rgb(0, 0, 0)"),       QStringLiteral("rgb(170, 0, 0)"),
        QStringLiteral("rgb(85, 170, 255)"),  QStringLiteral("rgb(200, 200, 200)"),
        QStringLiteral("rgb(170, 0, 127)"),   QStringLiteral("rgb(0, 85, 127)"),
        QStringLiteral("rgb(170, 170, 127)"), QStringLiteral("rgb(130, 149, 46)"),
        QStringLiteral("rgb(170, 0, 255)"),   QStringLiteral("rgb(255, 0, 0)"),
        QStringLiteral("rgb(255, 170, 0)"),   QStringLiteral("rgb(255, 129, 19)"),
        QStringLiteral("rgb(255, 170, 255)"), QStringLiteral("rgb(157, 127, 157)"),
        QStringLiteral("rgb(255, 85, 0)"),    QStringLiteral("rgb(85, 170, 127)"),
    };
    return names;
}

QColor QColorPicker::colorFromName(const QString &name)
{
    // Exactly ", " must separate the numbers, as colorNames spells them: "rgb(255, 0, 0)" gives
    // 255, 0, 0, while "rgb(255,0,0)" gives an invalid colour.
    static const QRegularExpression spelled(
        QStringLiteral("^rgb\\((\\d{1,3}), (\\d{1,3}), (\\d{1,3})\\)$"));
    const QRegularExpressionMatch match = spelled.match(name);
    if (!match.hasMatch())
        return QColor();
    const QColor color(match.captured(1).toInt(), match.captured(2).toInt(),
                       match.captured(3).toInt());
    return color;
}

QColor QColorPicker::drawColor() const
{
    // m_colorName only ever receives cell names, yet the check keeps any other string from turning
    // into a colour.
    return colorNames().contains(m_colorName) ? colorFromName(m_colorName) : QColor();
}

void QColorPicker::onColorClicked()
{
    // qobject_cast yields null for a direct call or a sender that is not a button, and the choice
    // then stays unchanged.
    if (auto *cell = qobject_cast<QPushButton *>(sender())) {
        m_colorName = cell->objectName();
        showChosenColor();
    }
}

void QColorPicker::onThicknessClicked()
{
    // Called directly, sender() is null; the empty name matches no entry and the thickness stays
    // as it was.
    const QString name = sender() ? sender()->objectName() : QString();
    for (const Thickness &thickness : thicknesses) {
        if (name == QLatin1String(thickness.name))
            m_thickness = thickness.width;
    }
}

void QColorPicker::showChosenColor()
{
    m_swatch->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background-color: %1;}").arg(m_colorName));
}
