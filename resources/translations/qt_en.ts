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
</TS>
