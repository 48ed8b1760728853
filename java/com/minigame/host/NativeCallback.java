package com.minigame.host;

import java.lang.ref.Cleaner;

/**
 * A callback object of the module, as the host sees it: every call goes to the native object
 * behind {@code handle}. Safe to call from any thread, and after the module let go of it (then
 * it does nothing). The native side is freed when this object is collected.
 */
public abstract class NativeCallback {
    private static final Cleaner CLEANER = Cleaner.create();
    private final long handle;

    protected NativeCallback(long handle) {
        this.handle = handle;
        CLEANER.register(this, new Release(handle));
    }

    protected final void forward(String method, String... args) {
        invoke(handle, method, args);
    }

    private native void invoke(long handle, String method, String[] args);

    private static native void release(long handle);

    private static final class Release implements Runnable {
        private final long handle;

        Release(long handle) {
            this.handle = handle;
        }

        @Override
        public void run() {
            release(handle);
        }
    }
}
