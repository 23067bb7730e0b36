// The library's entry: what happens when the shared object is loaded and unloaded.
// At load the library opens no device, makes no USB access and reads no file.
