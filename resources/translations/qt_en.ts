<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>main</name>
    <message><source>OA办公Morvane</source><translation>OA Morvane</translation></message>
    <message><source>OA办公Morvane - %1 条未读消息</source><translation>OA Morvane - %1 unread messages</translation></message>
    <message><source>关于OA办公Morvane</source><translation>About OA Morvane</translation></message>
    <message><source>版本号: %1</source><translation>Version: %1</translation></message>
</context>
<context>
    <name>LoginPage</name>
    <message><source>https连接失败</source><translation>https failed</translation></message>
    <message><source>OA办公Morvane</source><translation>OA Morvane</translation></message>
    <message><source>指定服务器地址</source><translation>Server address</translation></message>
    <message><source>内网</source><translation>Internal network</translation></message>
    <message><source>外网</source><translation>External network</translation></message>
    <message><source>测试网</source><translation>Test network</translation></message>
    <message><source>服务器地址，例如 https://oa.example.com</source><translation>Server address, e.g. https://oa.example.com</translation></message>
    <message><source>此地址未加密（http）：密码和消息将以明文传输</source><translation>This address is not encrypted (http): your password and messages travel in clear text</translation></message>
    <message><source>用户名</source><translation>User name</translation></message>
    <message><source>密码</source><translation>Password</translation></message>
    <message><source>正在登录…</source><translation>Signing in…</translation></message>
    <message><source>登录</source><translation>Sign in</translation></message>
</context>
<context>
    <name>MainPage</name>
    <message><source>编辑个性签名</source><translation>Edit your signature</translation></message>
    <message><source>OA办公</source><translation>OA office</translation></message>
    <message><source>发起群聊</source><translation>New group</translation></message>
    <message><source>设置</source><translation>Settings</translation></message>
    <message><source>切换用户</source><translation>Switch user</translation></message>
    <message><source>退出</source><translation>Quit</translation></message>
    <message><source>个性签名</source><translation>Signature</translation></message>
    <message><source>会话</source><translation>Conversations</translation></message>
    <message><source>同事</source><translation>Colleagues</translation></message>
    <message><source>群聊邀请</source><translation>Group invitation</translation></message>
    <message><source>群聊邀请来自“%1”，但服务器无法确认邀请人的身份。认识这个群时再加入。要加入吗？</source><translation>A group invitation from “%1”, but the server cannot confirm who sent it. Join only a group you know. Join it?</translation></message>
    <message><source>[群] </source><translation>[Group] </translation></message>
    <message><source>还没有会话，从同事列表里选一位开始聊天</source><translation>No conversations yet; pick a colleague from the list to start chatting</translation></message>
    <message><source>搜索同事</source><translation>Search colleagues</translation></message>
    <message><source>搜索聊天记录</source><translation>Search messages</translation></message>
    <message><source>正在获取同事列表…</source><translation>Fetching the colleague list…</translation></message>
    <message><source>没有同事</source><translation>No colleagues</translation></message>
    <message><source>没有找到“%1”</source><translation>Nobody matches “%1”</translation></message>
    <message><source>重新获取</source><translation>Fetch again</translation></message>
</context>
<context>
    <name>Capture</name>
    <message><source>截图失败：%1</source><translation>The screenshot failed: %1</translation></message>
    <message><source>截图已复制到剪贴板</source><translation>The screenshot is on the clipboard</translation></message>
    <message><source>截图</source><translation>Screenshot</translation></message>
    <message><source>截图没有发送，它已复制到剪贴板并保存在 %1</source><translation>The screenshot was not sent; it is on the clipboard and saved in %1</translation></message>
</context>
<context>
    <name>ChatWindow</name>
    <message><source>%1 - OA办公Morvane</source><translation>%1 - OA Morvane</translation></message>
    <message><source>未连接，暂时无法发送</source><translation>Not connected; messages cannot be sent now</translation></message>
    <message><source>你已不在本群中</source><translation>You are no longer in this group</translation></message>
    <message><source>文件</source><translation>File</translation></message>
    <message><source>图片</source><translation>Picture</translation></message>
    <message><source>截图</source><translation>Screenshot</translation></message>
    <message><source>截图选项</source><translation>Screenshot options</translation></message>
    <message><source>截图时隐藏当前窗口</source><translation>Hide this window while capturing</translation></message>
    <message><source>抖动</source><translation>Nudge</translation></message>
    <message><source>输入消息，Enter 发送，Shift+Enter 换行</source><translation>Type a message; Enter sends, Shift+Enter starts a new line</translation></message>
    <message><source>发送</source><translation>Send</translation></message>
    <message><source>选择图片</source><translation>Choose a picture</translation></message>
    <message><source>选择文件</source><translation>Choose a file</translation></message>
    <message><source>图片 (*.png *.jpg *.jpeg *.gif *.bmp)</source><translation>Pictures (*.png *.jpg *.jpeg *.gif *.bmp)</translation></message>
    <message><source>所有文件 (*)</source><translation>All files (*)</translation></message>
    <message><source>未连接，消息将在连接后发出</source><translation>Not connected; messages go out once it is back</translation></message>
    <message><source>%1 条新消息 ↓</source><translation>%1 new messages ↓</translation></message>
    <message><source>查找</source><translation>Find</translation></message>
    <message><source>搜索本聊天的记录</source><translation>Search this chat</translation></message>
    <message><source>对方正在输入…</source><translation>Typing…</translation></message>
</context>
<context>
    <name>SettingsPage</name>
    <message><source>缓存目录必须是完整路径：</source><translation>The folder must be a full path: </translation></message>
    <message><source>无法使用该目录：</source><translation>This folder cannot be used: </translation></message>
    <message><source>缓存目录已保存，之后接收的文件存放在新目录</source><translation>Folder saved; files received from now on go there</translation></message>
    <message><source>提示音设置已保存，重新启动程序后生效</source><translation>Sound setting saved; it takes effect at the next start</translation></message>
    <message><source>请填写所选网络的服务器地址</source><translation>Enter the server address of the chosen network</translation></message>
    <message><source>即时通讯端口必须是 1 到 65535 之间的数字</source><translation>The messaging port must be a number from 1 to 65535</translation></message>
    <message><source>服务器地址已保存，下次登录时生效</source><translation>Servers saved; they take effect at the next sign-in</translation></message>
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
    <message><source>隐私</source><translation>Privacy</translation></message>
    <message><source>让同事看到我正在输入</source><translation>Let colleagues see when I am typing</translation></message>
    <message><source>隐私设置已保存</source><translation>Privacy setting saved</translation></message>
</context>
<context>
    <name>ChatFiles</name>
    <message><source>“%1”还没有保存在本机，请先接收</source><translation>“%1” is not on this computer yet; receive it first</translation></message>
    <message><source>图片没有保存到“%1”：该文件已存在或无法写入</source><translation>The picture was not saved to “%1”: the file exists or cannot be written</translation></message>
    <message><source>无法打开“%1”：本机没有可以打开它的程序</source><translation>“%1” cannot be opened: no program on this computer opens it</translation></message>
</context>
<context>
    <name>ConnectionBar</name>
    <message><source>正在连接即时通讯服务</source><translation>Connecting to the messaging service</translation></message>
    <message><source>登录时间: %1</source><translation>Signed in at: %1</translation></message>
    <message><source>立即重连</source><translation>Reconnect now</translation></message>
    <message><source>已重连 %1 次</source><translation>Reconnected %1 times</translation></message>
</context>
<context>
    <name>FileMenu</name>
    <message><source>打开</source><translation>Open</translation></message>
    <message><source>打开文件夹</source><translation>Open folder</translation></message>
    <message><source>另存为…</source><translation>Save as…</translation></message>
</context>
<context>
    <name>Format</name>
    <message><source>[文件] %1</source><translation>[File] %1</translation></message>
    <message><source>[图片]</source><translation>[Picture]</translation></message>
    <message><source>[语音]</source><translation>[Voice]</translation></message>
    <message><source>[窗口抖动]</source><translation>[Nudge]</translation></message>
</context>
<context>
    <name>GroupCreateDialog</name>
    <message><source>发起群聊</source><translation>New group</translation></message>
</context>
<context>
    <name>GroupTools</name>
    <message><source>邀请</source><translation>Invite</translation></message>
    <message><source>移出</source><translation>Remove</translation></message>
    <message><source>邀请同事加入本群</source><translation>Invite colleagues to this group</translation></message>
    <message><source>将成员移出本群</source><translation>Remove members from this group</translation></message>
    <message><source>没有可移出的成员</source><translation>No member can be removed</translation></message>
    <message><source>OA选人</source><translation>OA picker</translation></message>
    <message><source>在OA页面邀请</source><translation>Invite on the OA page</translation></message>
    <message><source>在OA页面移出</source><translation>Remove on the OA page</translation></message>
</context>
<context>
    <name>OaPages</name>
    <message><source>OA办公</source><translation>OA office</translation></message>
    <message><source>邀请同事加入本群</source><translation>Invite colleagues to this group</translation></message>
    <message><source>将成员移出本群</source><translation>Remove members from this group</translation></message>
</context>
<context>
    <name>Groups</name>
    <message><source>未知成员 %1</source><translation>Unknown member %1</translation></message>
    <message><source>%1（非同事）</source><translation>%1 (not a colleague)</translation></message>
    <message><source>请至少选择一位同事</source><translation>Choose at least one colleague</translation></message>
    <message><source>未连接，暂时无法创建群</source><translation>Not connected; the group cannot be made now</translation></message>
    <message><source>创建群失败，请稍后再试</source><translation>The group could not be made; try again later</translation></message>
    <message><source>未连接或已不在本群中，暂时无法邀请</source><translation>Not connected or no longer in this group; nobody can be invited now</translation></message>
    <message><source>请至少选择一位成员</source><translation>Choose at least one member</translation></message>
    <message><source>未连接或已不在本群中，暂时无法移出成员</source><translation>Not connected or no longer in this group; members cannot be removed now</translation></message>
</context>
<context>
    <name>DialogButtons</name>
    <message><source>确定</source><translation>OK</translation></message>
    <message><source>取消</source><translation>Cancel</translation></message>
</context>
<context>
    <name>MemberPicker</name>
    <message><source>没有可选的同事</source><translation>No colleague to choose</translation></message>
    <message><source>群名称（可不填）</source><translation>Group name (optional)</translation></message>
</context>
<context>
    <name>MessageStatus</name>
    <message><source>正在上传 %1%</source><translation>Uploading %1%</translation></message>
    <message><source>上传失败</source><translation>Upload failed</translation></message>
    <message><source>发送中</source><translation>Sending</translation></message>
    <message><source>已发送</source><translation>Sent</translation></message>
    <message><source>已送达</source><translation>Delivered</translation></message>
    <message><source>未接收</source><translation>Not received</translation></message>
    <message><source>正在下载 %1%</source><translation>Downloading %1%</translation></message>
    <message><source>已下载</source><translation>Downloaded</translation></message>
    <message><source>下载失败</source><translation>Download failed</translation></message>
    <message><source>等待连接，连上后自动发送</source><translation>Waiting for the connection; sent once it is back</translation></message>
    <message><source>未发出：发送前已退出登录</source><translation>Not sent: you signed out before it could go</translation></message>
    <message><source>未发出：程序在发送前退出</source><translation>Not sent: the program ended before it could go</translation></message>
    <message><source>未送达：对方还从未登录过即时通讯</source><translation>Not delivered: this colleague has never signed in to messaging</translation></message>
    <message><source>未送达：无法连接对方的即时通讯服务器</source><translation>Not delivered: the colleague’s messaging server cannot be reached</translation></message>
    <message><source>未送达（%1）</source><translation>Not delivered (%1)</translation></message>
    <message><source>未送达：你已不在这个群里</source><translation>Not delivered: you are no longer in this group</translation></message>
    <message><source>未送达：这个群已不存在</source><translation>Not delivered: this group no longer exists</translation></message>
    <message><source>未送达：群聊服务器不让你在这个群里发言</source><translation>Not delivered: the group server does not let you write in this group</translation></message>
    <message><source>未送达：你在这个群里没有发言权</source><translation>Not delivered: you may not write in this group</translation></message>
    <message><source>未成功：你没有权限邀请或移出这个群的成员</source><translation>Not done: you may not invite or remove members of this group</translation></message>
    <message><source>未成功：群聊服务器拒绝了这次成员变更（%1）</source><translation>Not done: the group server refused this change of members (%1)</translation></message>
    <message><source>未送达：群聊服务器拒绝了消息（%1）</source><translation>Not delivered: the group server refused the message (%1)</translation></message>
</context>
<context>
    <name>TextMessage</name>
    <message><source>重新发送</source><translation>Send again</translation></message>
</context>
<context>
    <name>TransferState</name>
    <message><source>重新发送</source><translation>Send again</translation></message>
</context>
<context>
    <name>FileMessage</name>
    <message><source>重新下载</source><translation>Download again</translation></message>
    <message><source>接收</source><translation>Receive</translation></message>
    <message><source>取消</source><translation>Cancel</translation></message>
    <message><source>打开</source><translation>Open</translation></message>
    <message><source>打开文件夹</source><translation>Open folder</translation></message>
</context>
<context>
    <name>PictureMessage</name>
    <message><source>[图片无法显示]</source><translation>[Picture cannot be shown]</translation></message>
    <message><source>[图片]</source><translation>[Picture]</translation></message>
    <message><source>打开链接</source><translation>Open link</translation></message>
    <message><source>打开文件夹</source><translation>Open folder</translation></message>
</context>
<context>
    <name>NudgeMessage</name>
    <message><source>你</source><translation>You </translation></message>
    <message><source>对方</source><translation>They </translation></message>
</context>
<context>
    <name>Messenger</name>
    <message><source>%1（非同事）</source><translation>%1 (not a colleague)</translation></message>
    <message><source>无法发送“%1”：文件不存在或是空文件</source><translation>“%1” cannot be sent: the file does not exist or is empty</translation></message>
</context>
<context>
    <name>OaReply</name>
    <message><source>无法连接OA服务器，请检查服务器地址和网络</source><translation>The OA server cannot be reached; check the server address and the network</translation></message>
    <message><source>OA服务器的回复无法识别</source><translation>The OA server’s reply cannot be read</translation></message>
    <message><source>用户名或密码错误</source><translation>Wrong user name or password</translation></message>
    <message><source>请输入用户名和密码</source><translation>Enter your user name and password</translation></message>
    <message><source>OA会话已失效，请重新登录</source><translation>The OA session has expired; sign in again</translation></message>
    <message><source>OA服务器不支持此操作，请检查服务器地址</source><translation>The OA server does not support this; check the server address</translation></message>
    <message><source>签名太长</source><translation>The signature is too long</translation></message>
    <message><source>签名不能包含换行</source><translation>The signature cannot contain line breaks</translation></message>
    <message><source>%1：%2</source><translation>%1: %2</translation></message>
    <message><source>OA服务器拒绝了登录</source><translation>The OA server refused the sign-in</translation></message>
    <message><source>无法获取同事列表，请检查网络</source><translation>The colleague list cannot be fetched; check the network</translation></message>
    <message><source>同事列表无法识别</source><translation>The colleague list cannot be read</translation></message>
    <message><source>无法获取同事列表</source><translation>The colleague list cannot be fetched</translation></message>
    <message><source>无法保存签名，请检查网络</source><translation>The signature cannot be saved; check the network</translation></message>
    <message><source>无法保存签名</source><translation>The signature cannot be saved</translation></message>
</context>
<context>
    <name>Session</name>
    <message><source>服务器的证书不受信任</source><translation>the server's certificate is not trusted</translation></message>
    <message><source>服务器证书上的名称与地址不符</source><translation>the name on the server's certificate does not match the address</translation></message>
    <message><source>服务器的证书已过期或尚未生效</source><translation>the server's certificate has expired or is not yet valid</translation></message>
    <message><source>服务器的证书无效</source><translation>the server's certificate is not valid</translation></message>
    <message><source>服务器不支持https</source><translation>the server does not speak https</translation></message>
    <message><source>服务器拒绝了https连接</source><translation>the server refused the https connection</translation></message>
    <message><source>找不到服务器</source><translation>the server was not found</translation></message>
    <message><source>服务器没有应答</source><translation>the server did not answer</translation></message>
    <message><source>连接失败</source><translation>the connection failed</translation></message>
    <message><source>无法通过https连接OA服务器：%1。此服务器已设为不使用http</source><translation>Cannot reach the OA server over https: %1. Plain http is refused for this server</translation></message>
    <message><source>无法通过https连接OA服务器：%1。未使用http登录</source><translation>Cannot reach the OA server over https: %1. Not signed in over plain http</translation></message>
    <message><source>无法通过https连接OA服务器 %1：%2。
改用未加密的http登录吗？密码和消息将以明文传输。</source><translation>Cannot reach the OA server %1 over https: %2.
Sign in over unencrypted http instead? The password and messages will travel in clear.</translation></message>
    <message><source>即时通讯服务连接成功</source><translation>Connected to the messaging service</translation></message>
    <message><source>即时通讯服务连接失败</source><translation>Connecting to the messaging service failed</translation></message>
    <message><source>请填写正确的服务器地址</source><translation>Enter a valid server address</translation></message>
    <message><source>请输入用户名和密码</source><translation>Enter your user name and password</translation></message>
    <message><source>OA登录组件不可用</source><translation>The OA sign-in component is not available</translation></message>
    <message><source>正在登录OA服务器…</source><translation>Signing in to the OA server…</translation></message>
    <message><source>账号 %1 已在本机登录，不能重复登录</source><translation>Account %1 is already signed in on this computer and cannot sign in twice</translation></message>
    <message><source>即时通讯组件不可用</source><translation>The messaging component is not available</translation></message>
    <message><source>正在连接即时通讯服务…</source><translation>Connecting to the messaging service…</translation></message>
    <message><source>正在注册即时通讯账号…</source><translation>Registering the messaging account…</translation></message>
    <message><source>即时通讯服务连接失败，请检查即时通讯服务器的地址和端口</source><translation>Connecting to the messaging service failed; check the messaging server’s address and port</translation></message>
    <message><source>OA服务器无响应，请检查服务器地址和网络</source><translation>The OA server does not answer; check the server address and the network</translation></message>
    <message><source>即时通讯服务连接超时，请检查即时通讯服务器的地址和端口</source><translation>Connecting to the messaging service timed out; check the messaging server’s address and port</translation></message>
    <message><source>即时通讯服务器不开放账号注册，您的即时通讯账号还没有开通，请联系管理员开通</source><translation>The messaging server does not register accounts, and yours has not been set up yet; ask your administrator to set it up</translation></message>
    <message><source>即时通讯服务器暂不接受从本机注册新账号（短时间内注册过多），请过一会儿再登录</source><translation>The messaging server takes no new accounts from this computer for now (too many registrations in a short time); sign in again a little later</translation></message>
    <message><source>即时通讯服务器上已有您的账号，但密码与本机使用的不同，请联系管理员</source><translation>The messaging server already has your account, with another password than this computer uses; ask your administrator</translation></message>
</context>
<context>
    <name>UpdateDialog</name>
    <message><source>发现新版本</source><translation>New version available</translation></message>
    <message><source>新版本 %2 已发布（当前版本 %1）。现在更新吗？更新时程序会退出。</source><translation>Version %2 has been released (this is version %1). Update now? The program quits to update.</translation></message>
</context>
<context>
    <name>UpdateNotice</name>
    <message><source>更新失败：安装包没有签名，未安装</source><translation>Update failed: the package has no signature; not installed</translation></message>
    <message><source>更新失败：安装包签名无效或不可信，未安装</source><translation>Update failed: the package signature is invalid or not trusted; not installed</translation></message>
    <message><source>发现新版本 %1</source><translation>New version %1</translation></message>
    <message><source>更新</source><translation>Update</translation></message>
    <message><source>正在下载新版本 %1…</source><translation>Downloading version %1…</translation></message>
    <message><source>新版本已下载到 %1，请用软件包安装程序安装</source><translation>The new version was saved to %1: install it with your package installer</translation></message>
    <message><source>更新失败：安装包不在OA服务器上</source><translation>Update failed: the package is not on the OA server</translation></message>
    <message><source>更新失败：安装包下载失败</source><translation>Update failed: the package could not be downloaded</translation></message>
    <message><source>更新失败：下载的文件不是安装包</source><translation>Update failed: the downloaded file is not a package</translation></message>
    <message><source>更新失败：安装包无法保存</source><translation>Update failed: the package could not be saved</translation></message>
</context>
<context>
    <name>HoldToTalk</name>
    <message><source>按住 说话</source><translation>Hold to talk</translation></message>
    <message><source>松开 发送</source><translation>Release to send</translation></message>
    <message><source>松开 取消</source><translation>Release to cancel</translation></message>
    <message><source>无法录音，松开结束</source><translation>Cannot record; let go to end</translation></message>
    <message><source>松开手指，取消发送</source><translation>Let go to discard the clip</translation></message>
    <message><source>还可以说 %1 秒</source><translation>%1 s left</translation></message>
    <message><source>松开发送，移开按钮或按 Esc 取消</source><translation>Let go to send; move off the button or press Esc to discard</translation></message>
</context>
<context>
    <name>Voice</name>
    <message><source>录音失败</source><translation>Recording failed</translation></message>
    <message><source>无法创建语音文件夹</source><translation>Cannot create the voice folder</translation></message>
    <message><source>没有可用的麦克风</source><translation>No microphone available</translation></message>
    <message><source>没有录到声音</source><translation>Nothing was recorded</translation></message>
    <message><source>语音无法播放</source><translation>The voice message cannot be played</translation></message>
    <message><source>说话时间太短，没有发送</source><translation>Too short to send</translation></message>
    <message><source>这条语音已不在本机</source><translation>This voice message is no longer on this computer</translation></message>
</context>
<context>
    <name>FileIo</name>
    <message><source>保存图片</source><translation>Save picture</translation></message>
    <message><source>图片 (*.png *.jpg *.jpeg *.gif *.bmp)</source><translation>Pictures (*.png *.jpg *.jpeg *.gif *.bmp)</translation></message>
    <message><source>保存文件</source><translation>Save file</translation></message>
    <message><source>所有文件 (*)</source><translation>All files (*)</translation></message>
</context>
<context>
    <name>TrayIcon</name>
    <message><source>Morvane导航</source><translation>Morvane home</translation></message>
    <message><source>截图</source><translation>Screenshot</translation></message>
    <message><source>关于OA办公Morvane</source><translation>About OA Morvane</translation></message>
    <message><source>切换用户</source><translation>Switch user</translation></message>
    <message><source>重新登录</source><translation>Sign in again</translation></message>
    <message><source>退出</source><translation>Quit</translation></message>
</context>
<context>
    <name>LinkDialog</name>
    <message><source>用浏览器打开这个链接？</source><translation>Open this link in the browser?</translation></message>
</context>
<context>
    <name>PasteDialog</name>
    <message><source>发送这张图片？</source><translation>Send this picture?</translation></message>
</context>
<context>
    <name>MessageSearch</name>
    <message><source>我</source><translation>Me</translation></message>
    <message><source>没有找到含“%1”的聊天记录</source><translation>No messages with “%1”</translation></message>
</context>
</TS>
