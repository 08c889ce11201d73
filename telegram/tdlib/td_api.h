// TDLib's JSON interface: the four C entry points of libtdjson, declared by their documented
// signatures.
#pragma once

extern "C" {
int td_create_client_id();
void td_send(int client_id, const char* request);
const char* td_receive(double timeout);
const char* td_execute(const char* request);
}
