import QtQuick 2.12
import QtTest 1.12
import "../../../qml/js/Format.js" as Format
import "../../../qml/js/OaReply.js" as OaReply

// Texts the scripts build for the screen come in the language the user picked.
TestCase {
    name: "Language"

    function cleanup() {
        translator.load("zh");
    }

    function test_scriptTexts_data() {
        return [
            { tag: "server unreachable", text: function () { return OaReply.signIn("").error; },
              zh: "无法连接OA服务器，请检查服务器地址和网络",
              en: "The OA server cannot be reached; check the server address and the network" },
            { tag: "known error code", text: function () {
                return OaReply.signIn('{"status":"error","error":"bad_credentials"}').error; },
              zh: "用户名或密码错误", en: "Wrong user name or password" },
            { tag: "server's own words kept", text: function () {
                return OaReply.signIn('{"status":"error","error":"other","msg":"维护中"}').error; },
              zh: "OA服务器拒绝了登录：维护中", en: "The OA server refused the sign-in: 维护中" },
            { tag: "unreadable reply", text: function () { return OaReply.signature("<html>").error; },
              zh: "OA服务器的回复无法识别", en: "The OA server’s reply cannot be read" },
            { tag: "file summary", text: function () { return Format.summary("file", "报告 %1.pdf"); },
              zh: "[文件] 报告 %1.pdf", en: "[File] 报告 %1.pdf" },
            { tag: "picture summary", text: function () { return Format.summary("img", ""); },
              zh: "[图片]", en: "[Picture]" },
            { tag: "text summary untouched", text: function () { return Format.summary("text", " 你好\n  世界 "); },
              zh: "你好 世界", en: "你好 世界" }
        ];
    }

    function test_scriptTexts(row) {
        compare(row.text(), row.zh);
        translator.load("en");
        compare(row.text(), row.en);
        translator.load("zh");
        compare(row.text(), row.zh, "back to Chinese");
    }
}
