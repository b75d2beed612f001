// The calls of the SoC vendor's graphics library libwmtGL: the graphics-engine (GE) plane's colour key and
// global alpha. Plane 0 is the GE plane that DirectFB's primary layer draws on.
#ifndef WMTGL_H
#define WMTGL_H

#include "wmt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int ge_sys_init(uint32_t *handle, int flags);
int ge_sys_exit(uint32_t handle, int flags);
int amx_get_surface(uint32_t handle, int plane, amx_surface_t *desc);
int amx_set_colorkey(uint32_t handle, int plane, int enable, int r, int g, int b, uint32_t pixel_format);
int amx_set_alpha(uint32_t handle, int plane, int alpha);
int amx_sync(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif
