package com.minigame.embed;

/**
 * The module embedded in a Java host. Load the native library first
 * ({@code System.loadLibrary("minigame")}), then start the module with a data folder (its settings
 * store and Lua download folder) and a game folder (the launcher scene and resources), and drive
 * it from one thread: that thread is the module's main thread. Host SDK objects are created
 * through the class loader of this class.
 */
public final class Minigame implements AutoCloseable {
    private long handle;

    private Minigame(long handle) {
        this.handle = handle;
    }

    /** Starts the module on the game folder's "Launcher" scene; throws IllegalStateException. */
    public static Minigame start(String dataDir, String gameDir) {
        return new Minigame(nativeStart(dataDir, gameDir));
    }

    /**
     * Sends {@code method} with one string argument to the components of the scene object named
     * {@code object}, as the host does with "LoadConfigInfo" on "Launcher". False when no
     * component took it.
     */
    public synchronized boolean sendMessage(String object, String method, String argument) {
        return nativeSendMessage(live(), object, method, argument);
    }

    /**
     * Records everything that enters the module from outside into {@code path} (taps, the host
     * SDK's answers, messages, match frames, downloads, the clock, the settings at start), so
     * that {@code minigame play --replay path} runs it again: attach it to a bug report. Call it
     * before the first {@link #step}; the recording ends with {@link #stop}. Throws
     * IllegalStateException when it cannot start.
     */
    public synchronized void startRecording(String path) {
        nativeStartRecording(live(), path);
    }

    /** Runs {@code frames} frames of 1/60 s, waiting for background loads between them. */
    public synchronized void step(int frames) {
        nativeStep(live(), frames);
    }

    /** A tap at canvas point (x, y): pressed for one frame, released the next. */
    public synchronized void tap(float x, float y) {
        nativeTap(live(), x, y);
    }

    /** Quits the module; later calls throw IllegalStateException. */
    public synchronized void stop() {
        if (handle != 0) nativeStop(handle);
        handle = 0;
    }

    @Override
    public void close() {
        stop();
    }

    private long live() {
        if (handle == 0) throw new IllegalStateException("the module was stopped");
        return handle;
    }

    private static native long nativeStart(String dataDir, String gameDir);

    private static native boolean nativeSendMessage(long handle, String object, String method, String argument);

    private static native void nativeStep(long handle, int frames);

    private static native void nativeStartRecording(long handle, String path);

    private static native void nativeTap(long handle, float x, float y);

    private static native void nativeStop(long handle);
}
