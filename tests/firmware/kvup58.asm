; Stand-in firmware for the USB programmers' update tests: "UE" (0x4555) at code word 3 is the
; marker the update looks for; the rest is a counter on port B.
        list    p=18f2550
        include "p18f2550.inc"
        errorlevel -302
        org     0x0000
        goto    main
        nop
        dw      0x4555
main:
        clrf    LATB, A
        clrf    TRISB, A
loop:
        incf    LATB, F, A
        bra     loop
        end
