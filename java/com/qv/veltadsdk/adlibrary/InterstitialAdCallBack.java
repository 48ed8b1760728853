package com.qv.veltadsdk.adlibrary;

/** How the ad SDK answers one interstitial. */
public interface InterstitialAdCallBack {
    void interstitialAdShowComplete();

    void interstitialAdShowError(String Error);
}
