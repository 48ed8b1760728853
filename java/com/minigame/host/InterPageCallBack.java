package com.minigame.host;

import com.qv.veltadsdk.adlibrary.InterstitialAdCallBack;

/** The module's answer slot for one interstitial. */
public final class InterPageCallBack extends NativeCallback implements InterstitialAdCallBack {
    InterPageCallBack(long handle) {
        super(handle);
    }

    @Override
    public void interstitialAdShowComplete() {
        forward("interstitialAdShowComplete");
    }

    @Override
    public void interstitialAdShowError(String Error) {
        forward("interstitialAdShowError", Error);
    }
}
