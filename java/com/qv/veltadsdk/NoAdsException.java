package com.qv.veltadsdk;

/** Thrown by a registration when this build of the SDK has no ad to offer. */
public class NoAdsException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public NoAdsException(String message) {
        super(message);
    }
}
