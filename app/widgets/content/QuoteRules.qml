import QtQuick

// The left rules and shading of block quotes around a block, one per level.
Item {
    id: rules

    property int levels: 0
    property color ruleColor: "black"

    width: levels * 14
    Repeater {
        model: rules.levels
        delegate: Rectangle {
            required property int index
            x: index * 14
            width: 4
            height: rules.height
            color: Qt.rgba(rules.ruleColor.r, rules.ruleColor.g, rules.ruleColor.b, 0.5)
        }
    }
}
