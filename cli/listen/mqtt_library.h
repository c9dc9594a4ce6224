#pragma once

#include "module_header.h"

#include <mosquitto.h>

// libmosquitto's functions that the MQTT client calls, as the MQTT module (mqtt_library.cpp) gives
// them: libmosquitto, and the TLS libraries it brings, are loaded by listen --mqtt alone. Loaded
// with the port commands, they would take longer to load than all the rest those need together
// (6.6 million instructions against 3.7), in every send, replay, ports, simulate and listen.
struct MqttLibrary {
    p03::cli::ModuleHeader header;
    decltype(&mosquitto_lib_init) lib_init;
    decltype(&mosquitto_new) new_client;
    decltype(&mosquitto_destroy) destroy;
    decltype(&mosquitto_int_option) int_option;
    decltype(&mosquitto_threaded_set) threaded_set;
    decltype(&mosquitto_max_inflight_messages_set) max_inflight_messages_set;
    decltype(&mosquitto_will_set) will_set;
    decltype(&mosquitto_username_pw_set) username_pw_set;
    decltype(&mosquitto_tls_set) tls_set;
    decltype(&mosquitto_connect_callback_set) connect_callback_set;
    decltype(&mosquitto_publish_v5_callback_set) publish_v5_callback_set;
    decltype(&mosquitto_log_callback_set) log_callback_set;
    decltype(&mosquitto_connect_async) connect_async;
    decltype(&mosquitto_reconnect_async) reconnect_async;
    decltype(&mosquitto_loop) loop;
    decltype(&mosquitto_publish_v5) publish_v5;
    decltype(&mosquitto_disconnect) disconnect;
    decltype(&mosquitto_strerror) strerror;
    decltype(&mosquitto_reason_string) reason_string;
    decltype(&mosquitto_subscribe) subscribe;
    decltype(&mosquitto_message_callback_set) message_callback_set;
};

inline constexpr char kMqttLibraryEntry[] = "p03_mqtt_library";
