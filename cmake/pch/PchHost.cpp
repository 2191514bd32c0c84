// Nothing of its own: this target only builds the precompiled header others reuse.
