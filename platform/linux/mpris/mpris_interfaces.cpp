// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpris/mpris_interfaces.h"

namespace kestrum::linux {
namespace {

// Position moves with playback and is announced only through Seeked; clients poll it.
constexpr char kIntrospection[] = R"xml(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg name="Offset" type="x" direction="in"/>
    </method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri">
      <arg name="Uri" type="s" direction="in"/>
    </method>
    <signal name="Seeked">
      <arg name="Position" type="x"/>
    </signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
  </interface>
</node>
)xml";

// Parsed on the first call and kept in a function-local static, whose initialisation C++ guards
// against concurrent first calls. The reference is never given back, because the interface
// pointers handed out below point into this node. With no error argument, XML broken by an edit
// would show only as a null node, so the text above must stay well formed.
GDBusNodeInfo* nodeInfo() {
    // The text is ours and fixed, so parsing cannot fail at run time.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

}  // namespace

// The result is borrowed from the node, so callers must not unref it. The name has to match the
// XML letter for letter, or the lookup gives null and there is nothing to register.
GDBusInterfaceInfo* mprisRootInterfaceInfo() {
    return g_dbus_node_info_lookup_interface(nodeInfo(), kMprisRootInterface);
}

// Borrowed in the same way. Once registered, GDBus checks incoming calls against this description:
// a method missing from the XML is refused before it reaches the service, and arguments arrive
// with the declared types. A new method therefore needs an entry both here and in the service's
// method table.
GDBusInterfaceInfo* mprisPlayerInterfaceInfo() {
    return g_dbus_node_info_lookup_interface(nodeInfo(), kMprisPlayerInterface);
}

}  // namespace kestrum::linux
