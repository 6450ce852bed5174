<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>main</name>
    <message><source>登录</source><translation>Sign in</translation></message>
    <message><source>退出</source><translation>Quit</translation></message>
    <message><source>关于OA办公Morvane</source><translation>About OA Morvane</translation></message>
    <message><source>版本号</source><translation>Version</translation></message>
    <message><source>确定</source><translation>OK</translation></message>
    <message><source>取消</source><translation>Cancel</translation></message>
</context>
<context>
    <name>SettingsPage</name>
    <message><source>设置</source><translation>Settings</translation></message>
    <message><source>文件缓存目录</source><translation>Folder for received files</translation></message>
    <message><source>文档文件夹（默认）</source><translation>Documents folder (default)</translation></message>
    <message><source>选择目录…</source><translation>Choose folder…</translation></message>
    <message><source>恢复默认</source><translation>Default</translation></message>
    <message><source>立即生效；已接收的文件留在原来的目录</source><translation>Takes effect at once; files already received stay where they are</translation></message>
    <message><source>新消息提示音</source><translation>New-message sound</translation></message>
    <message><source>收到新消息时播放提示音</source><translation>Play a sound when a message arrives</translation></message>
    <message><source>重新启动程序后生效</source><translation>Takes effect at the next start</translation></message>
    <message><source>语言</source><translation>Language</translation></message>
    <message><source>服务器地址</source><translation>Servers</translation></message>
    <message><source>指定服务器地址</source><translation>Server address</translation></message>
    <message><source>内网</source><translation>Internal network</translation></message>
    <message><source>外网</source><translation>External network</translation></message>
    <message><source>测试网</source><translation>Test network</translation></message>
    <message><source>内网地址</source><translation>Internal network address</translation></message>
    <message><source>外网地址</source><translation>External network address</translation></message>
    <message><source>测试网地址</source><translation>Test network address</translation></message>
    <message><source>即时通讯服务器（默认与账号域名相同）</source><translation>Messaging server (default: the account domain)</translation></message>
    <message><source>即时通讯端口（默认 5222）</source><translation>Messaging port (default 5222)</translation></message>
    <message><source>保存服务器地址</source><translation>Save servers</translation></message>
    <message><source>下次登录时生效</source><translation>Takes effect at the next sign-in</translation></message>
    <message><source>选择文件缓存目录</source><translation>Choose the folder for received files</translation></message>
    <message><source>缓存目录必须是完整路径：</source><translation>The folder must be a full path: </translation></message>
    <message><source>无法使用该目录：</source><translation>This folder cannot be used: </translation></message>
    <message><source>缓存目录已保存，之后接收的文件存放在新目录</source><translation>Folder saved; files received from now on go there</translation></message>
    <message><source>提示音设置已保存，重新启动程序后生效</source><translation>Sound setting saved; it takes effect at the next start</translation></message>
    <message><source>请填写所选网络的服务器地址</source><translation>Enter the server address of the chosen network</translation></message>
    <message><source>即时通讯端口必须是 1 到 65535 之间的数字</source><translation>The messaging port must be a number from 1 to 65535</translation></message>
    <message><source>服务器地址已保存，下次登录时生效</source><translation>Servers saved; they take effect at the next sign-in</translation></message>
</context>
<context>
    <name>MainPage</name>
    <message><source>设置</source><translation>Settings</translation></message>
    <message><source>发起群聊</source><translation>New group</translation></message>
</context>
</TS>
