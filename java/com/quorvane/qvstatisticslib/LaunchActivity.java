package com.quorvane.qvstatisticslib;

import java.util.concurrent.atomic.AtomicInteger;

/**
 * The reference statistics SDK: counts what it is told. "getHasToken" answers the system
 * property "minigame.hasToken" (true unless it says otherwise).
 */
public class LaunchActivity {
    public static final AtomicInteger levelReports = new AtomicInteger();
    public static volatile int lastLevel = -1;
    public static final AtomicInteger wheelSpins = new AtomicInteger();
    private String apiKey;

    public void init(String publisherApiKey, boolean debug) {
        apiKey = publisherApiKey;
    }

    public void updateLevel(int level) {
        lastLevel = level;
        levelReports.incrementAndGet();
    }

    public void updateLuckWheel() {
        wheelSpins.incrementAndGet();
    }

    public boolean getHasToken() {
        return Boolean.parseBoolean(System.getProperty("minigame.hasToken", "true"));
    }
}
