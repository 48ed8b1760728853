package com.minigame.host;

import com.qv.veltadsdk.adlibrary.RewardAdCallBack;

/** The module's answer slot for one rewarded video. */
public final class RewardCallBack extends NativeCallback implements RewardAdCallBack {
    RewardCallBack(long handle) {
        super(handle);
    }

    @Override
    public void rewardAdShowComplete(String Finish) {
        forward("rewardAdShowComplete", Finish);
    }

    @Override
    public void rewardAdShowError(String Error) {
        forward("rewardAdShowError", Error);
    }
}
