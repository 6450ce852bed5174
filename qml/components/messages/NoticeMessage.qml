import QtQuick 2.12

// A group's notice (made, members came or went), in one line.
CentredLine {
    label.objectName: "notice-" + uuid
}
