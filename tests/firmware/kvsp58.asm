; Stand-in firmware for the serial programmer's update tests: "SE" (0x4553) at code word 3 is
; the marker the update looks for; the rest is a counter on port B.
        list    p=18f252
        include "p18f252.inc"
        errorlevel -302
        org     0x0000
        goto    main
        nop
        dw      0x4553
main:
        clrf    LATB, A
        clrf    TRISB, A
loop:
        incf    LATB, F, A
        bra     loop
        end
