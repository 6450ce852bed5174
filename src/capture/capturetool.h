// One tool of the capture overlay's bar: how its button looks, whether it
// becomes the overlay's drawing state, and how it paints one stroke.
#pragma once

#include <QColor>
#include <QObject>
#include <QPen>
#include <QPoint>
#include <QString>
#include <QVector>

class QPainter;

class CaptureTool : public QObject
{
    Q_OBJECT
public:
    // What a tool asks of the overlay.
    enum Request {
        Close = 0,
        Hide = 1,
        ClearSelection = 2,
        Undo = 3,
        UndoAll = 4,
        Finish = 5,
        SelectAll = 6,
        SaveToFile = 7,
        CloseWindow = 8,
        SelectionMode = 9,
        CloseCapture = 10,
    };
    Q_ENUM(Request)

    // How a tool takes its points.
    enum Kind {
        ActsOnPress = 0, // no points: acts when its button is pressed
        Path = 1,        // every point of the stroke
        TwoPoint = 2,    // a start point and an end point that follows the pointer
    };

    struct Look
    {
        int id;
        bool selectable;
        Kind kind;
        QString icon;
        QString name; // also the tooltip
    };

    CaptureTool(const Look &look, QObject *parent);

    virtual int id() const;
    virtual bool isSelectable() const;
    virtual int toolType() const;
    virtual QString iconName() const;
    virtual QString name() const;
    virtual QString description() const;
    virtual void processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                              int thickness);

public slots:
    virtual void onPressed();

signals:
    void requestAction(CaptureTool::Request r);

protected:
    // The one pen every drawing tool strokes with.
    static QPen strokePen(const QColor &color, int thickness);

private:
    Look m_look;
};
