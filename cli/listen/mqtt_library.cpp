// The MQTT module (mqtt_library.h): libmosquitto's functions in a table, its one exported symbol.
#include "mqtt_library.h"

#include "p03_version.h"

namespace {

// Entries match MqttLibrary's members by position alone, so both lists must keep the same order.
// The compiler catches only some slips: strerror and reason_string share a type, and swapped they
// would still build.
const MqttLibrary kLibrary = {
    {P03_VERSION},
    &mosquitto_lib_init,
    &mosquitto_new,
    &mosquitto_destroy,
    &mosquitto_int_option,
    &mosquitto_threaded_set,
    &mosquitto_max_inflight_messages_set,
    &mosquitto_will_set,
    &mosquitto_username_pw_set,
    &mosquitto_tls_set,
    &mosquitto_connect_callback_set,
    &mosquitto_publish_v5_callback_set,
    &mosquitto_log_callback_set,
    &mosquitto_connect_async,
    &mosquitto_reconnect_async,
    &mosquitto_loop,
    &mosquitto_publish_v5,
    &mosquitto_disconnect,
    &mosquitto_strerror,
    &mosquitto_reason_string,
    &mosquitto_subscribe,
    &mosquitto_message_callback_set,
};

}  // namespace

P03_MODULE_ENTRY const p03::cli::ModuleHeader* p03_mqtt_library()
{
    // The header is the table's first member, so mosquittoLibrary can cast this pointer back to
    // the whole table.
    return &kLibrary.header;
}
