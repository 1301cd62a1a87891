/* C interface of the encryption bridge: JSON text in, JSON text out.
 * Every answer is {"ok": ...} or {"error": {"code": "...", "message": "..."}} and is released
 * with hv_bridge_free_string. */
#ifndef HALVION_CRYPTO_BRIDGE_H
#define HALVION_CRYPTO_BRIDGE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HvBridge HvBridge;
typedef void (*HvBridgeCallback)(void *context, char *answer);

char *hv_bridge_version(void);
HvBridge *hv_bridge_new(void);
void hv_bridge_free(HvBridge *bridge);
char *hv_bridge_call(HvBridge *bridge, const char *method, const char *args);
void hv_bridge_call_async(HvBridge *bridge, const char *method, const char *args,
                          HvBridgeCallback callback, void *context);
void hv_bridge_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif
