package com.qv.veltadsdk.adlibrary;

/** How the ad SDK answers one rewarded video. */
public interface RewardAdCallBack {
    /** {@code Finish} is exactly "true" when the video was watched to the end. */
    void rewardAdShowComplete(String Finish);

    void rewardAdShowError(String Error);
}
