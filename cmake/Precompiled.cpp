// The target that makes the precompiled header (Precompiled.h).
