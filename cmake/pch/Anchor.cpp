// An empty file: the target that builds one precompiled header for the others to reuse.
