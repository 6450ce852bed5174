import QtQuick 2.12
import Qt.labs.qmlmodels 1.0
import "../../js/Kinds.js" as Kinds

// The delegate of a conversation's messages, one per kind; a kind this
// release does not know shows its text.
DelegateChooser {
    id: chooser
    property var actions: null // MessageActions

    role: "kind"

    DelegateChoice {
        roleValue: Kinds.Text
        TextMessage { actions: chooser.actions }
    }
    DelegateChoice {
        roleValue: Kinds.File
        FileMessage { actions: chooser.actions }
    }
    DelegateChoice {
        roleValue: Kinds.Img
        PictureMessage { actions: chooser.actions }
    }
    DelegateChoice {
        roleValue: Kinds.Voice
        VoiceMessage { actions: chooser.actions }
    }
    DelegateChoice {
        roleValue: Kinds.Shaking
        NudgeMessage { actions: chooser.actions }
    }
    DelegateChoice {
        roleValue: Kinds.GroupGeneral
        NoticeMessage { actions: chooser.actions }
    }
    DelegateChoice {
        OtherMessage { actions: chooser.actions }
    }
}
