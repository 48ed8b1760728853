package com.tamsk.lumenpane.velt;

import java.util.concurrent.atomic.AtomicInteger;

/** The reference host link: counts the module's load failures. */
public class VeltLinkActivity {
    public static final AtomicInteger failures = new AtomicInteger();

    public void loadFail() {
        failures.incrementAndGet();
    }
}
