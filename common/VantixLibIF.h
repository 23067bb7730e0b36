// SPDX-License-Identifier: MIT
/* The library's C interface: the nine exports, the module records and the result codes.
 * Shared by the library, the application, the tools and the tests; any language with a
 * C FFI binds to these names. All multi-byte values on the USB wire are little-endian. */
#ifndef VANTIX_LIB_IF_H
#define VANTIX_LIB_IF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VANTIX_BUILDING_LIBRARY)
#define VANTIX_API __attribute__((visibility("default")))
#else
#define VANTIX_API
#endif

/* Library version reported by GetLibVersion: 0x450, read as 4.50. */
#define VANTIX_LIB_VERSION 1104

/* Record sizes. */
#define VANTIX_MODULE_NUMBERS 16
#define VANTIX_SLOTS 8
#define VANTIX_ANALYZER_SLOTS 4
#define VANTIX_CHANNELS 32
#define VANTIX_SAMPLES_PER_CHANNEL 262144
#define VANTIX_MODULE_TABLE_ENTRIES 24
#define VANTIX_MODULE_COUNTS_ENTRIES 2
#define VANTIX_CAPTURE_SLOT_BYTES (VANTIX_CHANNELS * VANTIX_SAMPLES_PER_CHANNEL)
#define VANTIX_CAPTURE_BUFFER_BYTES (VANTIX_SLOTS * VANTIX_CAPTURE_SLOT_BYTES)

/* Module kinds in ModuleProperties.Kind. */
#define VANTIX_KIND_ANALYZER 1
#define VANTIX_KIND_GENERATOR 2

/* Result codes. 0 is success; every other value names one failure. */
enum VantixResult {
    VANTIX_OK = 0,
    /* OpenUSB */
    VANTIX_ERR_KIT_OPEN = 17,      /* the USB access kit cannot be opened (or loaded) */
    VANTIX_ERR_KIT_VERSION = 18,   /* the kit reports a version below 432 */
    VANTIX_ERR_DEVICE_OPEN = 19,   /* the device was found but could not be opened */
    VANTIX_ERR_NO_DEVICE = 33,     /* no device of vendor 0x0BCD is attached */
    VANTIX_WARN_UNKNOWN_TYPE = 34, /* product id outside 1..9; the device is open */
    VANTIX_WARN_SEVERAL = 35,      /* more than one device; the first one is open */
    /* Transfers (any command or read) */
    VANTIX_ERR_NOT_OPEN = 20, /* no device is open */
    VANTIX_ERR_ARGUMENT = 21, /* SendCommand/ReceiveData: byte count or array refused; nothing moved */
    VANTIX_ERR_WRITE = 24,    /* the OUT transfer failed or timed out */
    VANTIX_ERR_READ = 25,     /* the IN transfer failed or timed out */
    /* CheckProperty */
    VANTIX_ERR_NO_MODULE = 257,    /* no module of Version 3 or 4 */
    VANTIX_ERR_NO_ANA_GEN = 258,   /* neither analyzer nor generator module */
    VANTIX_ERR_ANA_CHANNELS = 273, /* an analyzer's channel code is unknown */
    VANTIX_ERR_ANA_DEPTH = 274,    /* an analyzer's depth code is unknown for its flags */
    VANTIX_ERR_GEN_CHANNELS = 401, /* a generator's channel code is unknown */
    VANTIX_ERR_GEN_DEPTH = 402,    /* a generator's depth code is unknown */
    /* DownLoad */
    VANTIX_ERR_UNKNOWN_MODE = 1025, /* the mode name is none of the fourteen */
    VANTIX_ERR_FILE_MISSING = 1026, /* the circuit file does not exist or cannot be read */
    VANTIX_ERR_FILE_CONTENT = 1027, /* bad sum, bad field, or a file the sequence cannot carry */
    VANTIX_ERR_NSTATUS = 1041,      /* nSTATUS read as 0 at a checkpoint */
    VANTIX_ERR_CONF_DONE = 1042,    /* CONF_DONE read as 0 after all data */
    /* ReadLogiData */
    VANTIX_ERR_READOUT_TABLE =
        1281, /* slot outside 0..3, or a table entry the readout cannot hold; nothing sent */
    /* SendGenData */
    VANTIX_ERR_UPLOAD_SLOT = 1537 /* slot outside 0..7; nothing sent */
};

/* The module records filled by CheckProperty; indexed by module number 0..15. */
typedef struct ModuleProperties {
    uint32_t PropertyWord[16];
    int32_t Version[16];
    int32_t Revision[16];
    int32_t Kind[16];
    int32_t DepthCode[16];
    int32_t ChannelCode[16];
    uint8_t TrimFlag[16];
    uint8_t DeepMemoryFlag[16];
} ModuleProperties;

/* ModuleTable: [0..3] analyzer module numbers, [4..7] generator module numbers,
 * [8..15] channel count per slot, [16..23] data count per slot. */
typedef int32_t ModuleTable[VANTIX_MODULE_TABLE_ENTRIES];
/* ModuleCounts: [0] analyzers, [1] generators. */
typedef int32_t ModuleCounts[VANTIX_MODULE_COUNTS_ENTRIES];
/* CaptureBuffer: [slot][channel][sample], one byte per sample, non-zero = high. */
typedef uint8_t CaptureBuffer[VANTIX_SLOTS][VANTIX_CHANNELS][VANTIX_SAMPLES_PER_CHANNEL];

#ifdef __cplusplus
static_assert(sizeof(ModuleProperties) == 416, "ModuleProperties layout");
static_assert(offsetof(ModuleProperties, Version) == 64, "ModuleProperties layout");
static_assert(offsetof(ModuleProperties, ChannelCode) == 320, "ModuleProperties layout");
static_assert(offsetof(ModuleProperties, TrimFlag) == 384, "ModuleProperties layout");
static_assert(offsetof(ModuleProperties, DeepMemoryFlag) == 400, "ModuleProperties layout");
static_assert(sizeof(ModuleTable) == 96, "ModuleTable layout");
static_assert(sizeof(ModuleCounts) == 8, "ModuleCounts layout");
static_assert(sizeof(CaptureBuffer) == 67108864, "CaptureBuffer layout");
#else
_Static_assert(sizeof(ModuleProperties) == 416, "ModuleProperties layout");
_Static_assert(offsetof(ModuleProperties, TrimFlag) == 384, "ModuleProperties layout");
_Static_assert(sizeof(CaptureBuffer) == 67108864, "CaptureBuffer layout");
#endif

/* Find and open the instrument; *deviceType receives its USB product id. */
VANTIX_API int32_t OpenUSB(int32_t* deviceType);
/* Close the open instrument; does nothing when none is open. */
VANTIX_API void USB_Close(void);
/* Send one command frame: module*4096+code, then byteCount/4 words of data[0..dataHigh]. */
VANTIX_API int32_t SendCommand(int32_t module, int32_t code, int32_t byteCount, const uint32_t* data,
                               int32_t dataHigh);
/* Send a command word and read byteCount reply bytes into data[0..dataHigh]. */
VANTIX_API int32_t ReceiveData(int32_t module, int32_t code, int32_t byteCount, uint32_t* data,
                               int32_t dataHigh);
/* Report the library version, always VANTIX_LIB_VERSION. */
VANTIX_API int32_t GetLibVersion(void);
/* Load the circuit for (modeName, deviceType) from folder (ending with '/') into the FPGA. */
VANTIX_API int32_t DownLoad(int32_t deviceType, uint32_t hardwareInfo, const char* modeName,
                            const char* folder);
/* Query the loaded circuit's modules into the caller's three records. */
VANTIX_API int32_t CheckProperty(int32_t deviceType, ModuleProperties* props, int32_t* moduleTable /* 24 */,
                                 int32_t* moduleCounts /* 2 */);
/* Read an analyzer slot's capture memory and decode it into samples (a CaptureBuffer). */
VANTIX_API int32_t ReadLogiData(int32_t slot, int32_t deviceType, uint32_t hardwareInfo, uint32_t statusWord,
                                const char* mode, const ModuleProperties* props, const int32_t* moduleTable,
                                uint8_t* samples);
/* Pack a generator slot of samples (a CaptureBuffer) into pattern words and upload them. */
VANTIX_API int32_t SendGenData(int32_t slot, uint32_t hardwareInfo, const int32_t* moduleTable,
                               const uint8_t* samples);

#ifdef __cplusplus
}
#endif

#endif /* VANTIX_LIB_IF_H */
