package com.qv.veltadsdk;

import com.qv.veltadsdk.adlibrary.InterstitialAdCallBack;
import com.qv.veltadsdk.adlibrary.RewardAdCallBack;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;

/**
 * The reference ad SDK. It answers the way the desktop host's simulated SDK does, configured by
 * system properties read when the object is made: "minigame.ads" (watched, unfinished, error or
 * none: every registration fails), "minigame.adDelayMs" (how long before an ad answers) and
 * "minigame.failOn" (one registration method that fails). Ads answer from a thread of the SDK's
 * own, named "ad-sdk".
 */
public class MainActivity {
    /** Name of the thread that gave the latest answer (for tests). */
    public static volatile String lastAnswerThread = "";
    /** The latest reward callback handed over (the host keeps it as long as it likes). */
    public static volatile RewardAdCallBack lastRewardCallBack;

    private final String mode = System.getProperty("minigame.ads", "watched");
    private final long delayMs = Long.getLong("minigame.adDelayMs", 300L);
    private final String failOn = System.getProperty("minigame.failOn", "");
    private final ScheduledExecutorService answers = Executors.newSingleThreadScheduledExecutor(r -> {
        Thread t = new Thread(r, "ad-sdk");
        t.setDaemon(true);
        return t;
    });
    private Object context;

    public void setContext(Object activity, boolean debug) {
        context = activity;
    }

    public void initAdMobSdk() {}

    public void initFaceBookSdk() {}

    public void initIronSourceSdk(String appKey) {}

    public void initBanner(int adFrom, String placementId) {
        register("initBanner");
    }

    public void initRewardAd(int adFrom, String placementId) {
        register("initRewardAd");
    }

    public void initInterPage(int adFrom, String placementId) {
        register("initInterPage");
    }

    public void showBanner() {}

    public void hiddenBanner() {}

    public void startRewardAd(RewardAdCallBack callback) {
        if (callback == null) throw new NullPointerException("callback");
        lastRewardCallBack = callback;
        answer(() -> {
            if (mode.equals("error")) callback.rewardAdShowError("simulated ad error");
            else callback.rewardAdShowComplete(mode.equals("watched") ? "true" : "false");
        });
    }

    public void showInterPage(InterstitialAdCallBack callback) {
        if (callback == null) throw new NullPointerException("callback");
        answer(() -> {
            if (mode.equals("error")) callback.interstitialAdShowError("simulated ad error");
            else callback.interstitialAdShowComplete();
        });
    }

    /** Answers the latest reward callback once more, from the SDK's thread (a host that reports twice). */
    public void replayLastReward(String finish) {
        RewardAdCallBack cb = lastRewardCallBack;
        if (cb != null) answers.execute(() -> cb.rewardAdShowComplete(finish));
    }

    private void register(String method) {
        if (context == null) throw new IllegalStateException("setContext must come first");
        if (mode.equals("none")) throw new NoAdsException("no ad networks in this build");
        if (method.equals(failOn)) throw new NoAdsException(method + " refused by the host");
    }

    private void answer(Runnable r) {
        answers.schedule(() -> {
            lastAnswerThread = Thread.currentThread().getName();
            r.run();
        }, delayMs, TimeUnit.MILLISECONDS);
    }
}
