// The colour and thickness picker of the capture overlay: sixteen colour
// cells, a swatch of the chosen colour and three thickness buttons.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPushButton;

class QColorPicker : public QWidget
{
    Q_OBJECT
public:
    explicit QColorPicker(QWidget *parent = nullptr);

    // The chosen colour; invalid when its name is none of the sixteen.
    QColor drawColor() const;
    int thickNess() const { return m_thickness; }

    static const QStringList &colorNames();
    // The colour a name "rgb(r, g, b)" spells; invalid for any other text.
    static QColor colorFromName(const QString &name);

public slots:
    void onColorClicked();
    void onThicknessClicked();

private:
    void showChosenColor();

    QString m_colorName = QStringLiteral("rgb(255, 0, 0)");
    int m_thickness = 1;
    QPushButton *m_swatch;
};
