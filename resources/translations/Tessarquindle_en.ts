<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>DBAuthorizationView</name>
    <message>
        <source>Authorize Messages access</source>
        <translation>Authorize Messages access</translation>
    </message>
    <message>
        <source>The app requires access to the folder where your Messages are stored.</source>
        <translation>The app requires access to the folder where your Messages are stored.</translation>
    </message>
    <message>
        <source>Steps</source>
        <translation>Steps</translation>
    </message>
    <message>
        <source>1. Click the button below.</source>
        <translation>1. Click the button below.</translation>
    </message>
    <message>
        <source>2. When the MacOS file dialog opens, just click on &quot;Allow&quot;</source>
        <translation>2. When the folder dialog opens, just click on &quot;Allow&quot;</translation>
    </message>
    <message>
        <source>Allow folder access</source>
        <translation>Allow folder access</translation>
    </message>
</context>
<context>
    <name>MenuBarAuthCodeView</name>
    <message>
        <source>Copied!</source>
        <translation>Copied!</translation>
    </message>
    <message>
        <source>Copy code to clipboard</source>
        <translation>Copy code to clipboard</translation>
    </message>
</context>
<context>
    <name>MenuBarMainView</name>
    <message>
        <source>Tessarquindle</source>
        <translation>Tessarquindle</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>Exit app</source>
        <translation>Exit app</translation>
    </message>
    <message>
        <source>Are your sure you want to quit?</source>
        <translation>Are your sure you want to quit?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Yes, exit</source>
        <translation>Yes, exit</translation>
    </message>
</context>
<context>
    <name>SettingsSection</name>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Automatically copy to clipboard</source>
        <translation>Automatically copy to clipboard</translation>
    </message>
    <message>
        <source>Automatically paste in active field</source>
        <translation>Automatically paste in active field</translation>
    </message>
    <message>
        <source>Accessibility access required</source>
        <translation>Accessibility access required</translation>
    </message>
    <message>
        <source>Hide last code automatically after</source>
        <translation>Hide last code automatically after</translation>
    </message>
    <message>
        <source>Open Tessarquindle at startup</source>
        <translation>Open Tessarquindle at startup</translation>
    </message>
</context>
</TS>
